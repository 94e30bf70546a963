/*
 * Reads a socket peer's credentials from the kernel and, separately, turns user numbers into names
 * or printable labels.
 */
#include "console_link/peer_check.h"

#include <pwd.h>
#include <sys/socket.h>

#include <vector>

bool PeerOfSocket(int fd, pid_t& pid, uid_t& uid, PeerAsk ask) {
  struct ucred credentials = {};
  socklen_t size = sizeof credentials;
  // On failure pid and uid keep the caller's values.
  if (ask(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  pid = credentials.pid;
  uid = credentials.uid;
  return true;
}

std::string UserNameOf(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry = {};
  struct passwd* found = nullptr;
  // An unknown user returns 0 with found null, so both tests are needed; a lookup error also gives
  // an empty name.
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    // pw_name points into buffer, so the returned string must be a copy.
    return found->pw_name;
  }
  return std::string();
}

std::string UserLabel(uid_t uid) {
  const std::string name = UserNameOf(uid);
  return name.empty() ? std::to_string(uid) : name;
}
