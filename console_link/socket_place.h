#pragma once
// Where the console's socket lies when neither side is told a path: one rule for the
// door (DOOR_CONSOLE=unix: without a path) and the console (no --socket), so both find
// the same place. No state; reads the environment and the user database only.

#include <sys/types.h>

#include <string>

// The default place: the socket's path and, when the path lies in a directory that is
// the console's own to make, that directory (empty otherwise).
struct SocketPlace {
  std::string path;
  std::string ownDirectory;
};

// DOOR_SYSOP_SOCKET (`sysopSocket`) when set; else tovak-sysop.sock in
// $XDG_RUNTIME_DIR (`runtimeDir`); else sysop.sock in a directory that only the user can
// fill: /run/tovak-sysop for root, `home`/.tovak-sysop for the others. Null or empty
// values count as unset; an empty `home` gives /tmp/.tovak-sysop-UID, checked like the
// others when it is made.
SocketPlace DefaultSocketPlace(const char* sysopSocket, const char* runtimeDir, uid_t uid, const std::string& home);
// The same from this process's environment and user: its home is HOME, else the one
// that the user database gives.
SocketPlace DefaultSocketPlace();
