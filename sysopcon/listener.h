#pragma once
// The console's listening socket: created owner-only (umask 0177) under a lock file
// beside it, in a directory that belongs to us or to root and that nobody else can
// change unless it is sticky (like /tmp), a stale socket of ours replaced, and the peer
// of each accepted door named by the kernel (SO_PEERCRED). The backlog has room for
// every door and as many strangers. State: the socket's and the lock file's path and
// identity, for the removal at the end, the lock's descriptor, the last peer's name.

#include <sys/types.h>

#include <string>
#include <vector>

// The process and user at the other end of a connection, as the kernel names them.
struct Peer {
  pid_t pid = 0;
  uid_t uid = 0;
  std::string user;  // the user's name, or the number when it has none
};

// Creates the socket at `path` and listens. Mode 0600; with users in `allowed` an access
// list lets those users connect as well and nobody else, or, on a file system without
// access lists, mode 0666 (the peer check is then the only gate). Returns the
// descriptor, or -1 with the reason in `error`: an unsafe directory, a path that is
// not our socket, a console already listening there.
int ListenerOpen(const std::string& path, const std::vector<uid_t>& allowed, std::string& error);
// Removes the socket file while it is still the one ListenerOpen made. Safe to call
// more than once and from a signal handler.
void ListenerRemove();
// Makes the console's own socket directory (the default place's) with mode 0700, or
// 0711 when `othersMayPass` (doors of allowed users), or takes the one there when it is
// a directory of our own that nobody else may write (no link). False with the reason.
bool ListenerMakeDirectory(const std::string& directory, bool othersMayPass, std::string& error);
// Accepts one waiting door (non-blocking descriptor) and names its peer; -1 when none
// was waiting or it left before it was named. `error` is the errno of an accept that
// failed (descriptors or memory ran out), else 0.
int ListenerAccept(int listenFd, Peer& peer, int& error);
