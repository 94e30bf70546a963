#pragma once
// The caller's name for the alert program, found from the door process itself: RA in
// its environment (/proc/PID/environ), then UserName in the drop file EXITINFO.BBS in
// that directory. Reads nothing else and follows no path out of RA's directory. No state.

#include <sys/types.h>

#include <string>

// The name in UTF-8: the drop file's UserName, "local" when RA's directory has no drop
// file (the door's own rule), or empty when the door's environment, RA or the drop file
// cannot be read (another user's door, a door that has ended, a short drop file).
std::string DoorCallerName(pid_t doorPid, uid_t doorUid);
