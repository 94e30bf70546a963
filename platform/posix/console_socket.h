#pragma once
// Inside the POSIX platform: a sysop console that listens on a Unix-domain socket
// (DOOR_CONSOLE=unix:PATH). The stream carries the door's local output bytes one way
// and PC key bytes the other, nothing more. Holds no state; the terminal module owns
// the descriptor it returns and writes to it.

#include <sys/types.h>

#include <string>
#include <string_view>

// Connects to the console listening at `path` and checks its user (our own, or one
// named in `allowList`, user names separated by commas). Returns the non-blocking
// descriptor, or -1 with the reason in `why` (nobody listening, refused user).
int ConsoleSocketAttach(std::string_view path, std::string_view allowList, std::string& why);
// True when a peer running as `peer` may be the other end for a process running as
// `own`: the same user, or one whose name `allowList` names.
bool ConsoleSocketUserAllowed(uid_t peer, uid_t own, std::string_view allowList);
