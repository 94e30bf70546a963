#pragma once
// Who is at the other end of a Unix-domain socket, as the kernel tells it, and the
// name the user database gives that user. Shared by the door's console socket and the
// sysop console program, which check each other. Holds no state; never closes or
// reads the socket it asks about.

#include <sys/socket.h>
#include <sys/types.h>

#include <string>

// How the caller asks the kernel: its system-call table's getsockopt.
using PeerAsk = int (*)(int fd, int level, int name, void* value, socklen_t* length);
// The process and user at the other end of connected socket `fd` (SO_PEERCRED), asked
// through `ask`; false, with errno set, when the kernel does not say.
bool PeerOfSocket(int fd, pid_t& pid, uid_t& uid, PeerAsk ask);
// The name of user `uid`, empty when the user database has none.
std::string UserNameOf(uid_t uid);
// The name of user `uid` for messages: its number when the user database has no name.
std::string UserLabel(uid_t uid);
