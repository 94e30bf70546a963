#pragma once
// The idle limit: a caller who sends nothing for the limit's time while the door waits
// for a key is warned one minute before it runs out, in one line on the caller's line,
// then told in one more line, and the door's handler ends the call. Without a limit
// the waits are the plain time-slice release. State: the limit, the moment the time
// last started, whether the warning went out, the handler.

#include <cstdint>

// The limit in minutes (0 or less: none) and what ends the call when it runs out; the
// handler does not return. The time starts now.
void IdleWatchStart(std::int32_t minutes, void (*expired)());
// The time starts anew: a key came, or a new wait for one begins.
void IdleWatchKey();
// In place of ReleaseTimeSlice in a wait for a key: rests until input comes, or until
// the warning or the end is due, and gives them.
void IdleRest();
// The two lines for the caller, each shown on the bottom row.
extern const char* const kIdleWarning;
extern const char* const kIdleEnd;
// Back to the program-start state: no limit.
void ResetIdleWatch();
