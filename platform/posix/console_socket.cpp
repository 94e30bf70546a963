// The door's end of a sysop console socket: connect without waiting, check the
// console's user with SO_PEERCRED. Holds no state; never touches the line.

#include "platform/posix/console_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/peer_check.h"

namespace {

// Cuts spaces and tabs off both ends without copying; the result still points into the caller's
// text, and an entry of blanks alone becomes empty.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool ConsoleSocketUserAllowed(uid_t peer, uid_t own, std::string_view allowList) {
  if (peer == own) return true;
  const std::string peerName = UserNameOf(peer);
  // A user id without a name must stop here: an empty entry, as in "ann,,bob", would otherwise
  // compare equal to the empty name and let it in.
  if (peerName.empty()) return false;
  while (!allowList.empty()) {
    const std::size_t cut = allowList.find(',');
    if (Trimmed(allowList.substr(0, cut)) == peerName) return true;
    // The last entry has no comma. Going on would add 1 to npos, which wraps to 0, so nothing
    // would be removed and the loop would never end.
    if (cut == std::string_view::npos) break;
    allowList.remove_prefix(cut + 1);
  }
  return false;
}

int ConsoleSocketAttach(std::string_view path, std::string_view allowList, std::string& why) {
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The path must leave room for the zero byte that the cleared address supplies: with a 108-byte
  // sun_path, 107 bytes fit and 108 are refused.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    why = path.empty() ? "no socket path" : "socket path too long";
    return -1;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  // Without waiting: a console whose queue is full (EAGAIN) counts as busy.
  if (connect(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address) != 0) {
    // The reason is taken before close, which may change errno.
    why = errno == EAGAIN ? "console busy" : std::strerror(errno);
    close(fd);
    return -1;
  }
  // The peer is known only once connected; checking it before the descriptor is returned keeps
  // screen output from a refused console.
  pid_t peerPid = 0;
  uid_t peerUid = 0;
  if (!PeerOfSocket(fd, peerPid, peerUid)) {
    why = std::strerror(errno);
    close(fd);
    return -1;
  }
  if (!ConsoleSocketUserAllowed(peerUid, getuid(), allowList)) {
    why = "console of user " + UserLabel(peerUid) + " refused";
    close(fd);
    return -1;
  }
  return fd;
}
