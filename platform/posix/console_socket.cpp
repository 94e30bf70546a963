// The door's end of a sysop console socket: connect without waiting, check the
// console's user with SO_PEERCRED, and send without SIGPIPE. Holds no state; never
// touches the line.

#include "platform/posix/console_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/peer_check.h"

namespace {

// A console that takes no output for this long is taken to be gone.
constexpr int kStallMs = 5000;

long long NowMs() {
  struct timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool ConsoleSocketUserAllowed(uid_t peer, uid_t own, std::string_view allowList) {
  if (peer == own) return true;
  const std::string peerName = UserNameOf(peer);
  if (peerName.empty()) return false;
  while (!allowList.empty()) {
    const std::size_t cut = allowList.find(',');
    if (Trimmed(allowList.substr(0, cut)) == peerName) return true;
    if (cut == std::string_view::npos) break;
    allowList.remove_prefix(cut + 1);
  }
  return false;
}

int ConsoleSocketAttach(std::string_view path, std::string_view allowList, std::string& why) {
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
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
    why = errno == EAGAIN ? "console busy" : std::strerror(errno);
    close(fd);
    return -1;
  }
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

bool ConsoleSocketSend(int fd, const char* bytes, int count) {
  const long long deadline = NowMs() + kStallMs;
  int done = 0;
  while (done < count) {
    const ssize_t n = send(fd, bytes + done, static_cast<std::size_t>(count - done), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    const long long left = deadline - NowMs();
    if (left <= 0) return false;
    struct pollfd ready = {fd, POLLOUT, 0};
    poll(&ready, 1, static_cast<int>(left));
  }
  return true;
}
