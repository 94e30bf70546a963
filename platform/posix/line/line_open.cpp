#include "platform/posix/line/line_open.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/core/event_loop.h"
#include "platform/posix/core/notice.h"
#include "platform/posix/core/system_calls.h"

namespace {

// How long a new connection is watched for an early close before it counts as the
// caller (when it sends nothing sooner).
constexpr int kCallerSettleMs = 300;

// The addresses of HOST:PORT, nullptr when the name does not resolve (said on stderr).
addrinfo* Resolve(const std::string& host, const std::string& port, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    PlatformNotice("line: cannot resolve %s: %s", host.c_str(), gai_strerror(rc));
    return nullptr;
  }
  return found;
}

// Tries the addresses of HOST:PORT in turn (`flags` for the lookup, `socketFlags` for
// the socket): a socket for each and `up` on it (0, or an errno value), until one comes
// up. Its descriptor, or -1 with "line: `failing` HOST:PORT: why" said on stderr.
int FirstThatComesUp(const std::string& host, const std::string& port, int flags, int socketFlags,
                     int (*up)(int fd, const addrinfo& address), const char* failing) {
  addrinfo* found = Resolve(host, port, flags);
  if (found == nullptr) return -1;
  int fd = -1;
  int lastError = 0;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = Sys().socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | socketFlags, a->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    lastError = up(fd, *a);
    if (lastError != 0) {
      Sys().close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) {
    PlatformNotice("line: %s %s:%s: %s", failing, host.c_str(), port.c_str(), std::strerror(lastError));
  }
  return fd;
}

// Binds `fd` to `address` (SO_REUSEADDR) and listens for one caller; 0 or an errno value.
int BindAndListen(int fd, const addrinfo& address) {
  const int on = 1;
  Sys().setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (Sys().bind(fd, address.ai_addr, address.ai_addrlen) != 0 || Sys().listen(fd, 1) != 0) return errno;
  return 0;
}

// The port the listener really got (the one asked for, or the system's choice for 0).
int BoundPort(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (Sys().getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  }
  return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

// A caller is a connection that sends something, or at least stays open for a moment;
// one that closes or is reset first was no call.
bool CallerStays(int fd) {
  const long long deadline = EventNowMs() + kCallerSettleMs;
  short reported = 0;
  while (reported == 0 && EventNowMs() < deadline) reported = EventWaitFor(fd, POLLIN, deadline);
  if (reported == 0) return true;
  char byte;
  return Sys().recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

// Takes the sysop's keys; true when one of them leaves the wait (ESC, Ctrl-C, q). The
// others are dropped, an extended key with its scan code.
bool SysopLeaves() {
  while (ConsoleKeyPressed()) {
    const std::uint8_t key = ConsoleReadKey();
    if (key == 0) {
      ConsoleReadKey();
    } else if (key == 27 || key == 3 || key == 'q' || key == 'Q') {
      return true;
    }
  }
  return false;
}

// Connects `fd` to `address` within kLineConnectSeconds; 0 or an errno value.
int ConnectWithin(int fd, const addrinfo& address) {
  if (Sys().connect(fd, address.ai_addr, address.ai_addrlen) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  const long long deadline = EventNowMs() + kLineConnectSeconds * 1000;
  short reported = 0;
  while (reported == 0 && EventNowMs() < deadline) reported = EventWaitFor(fd, POLLOUT, deadline);
  if (reported == 0) return ETIMEDOUT;
  int error = 0;
  socklen_t length = sizeof error;
  if (Sys().getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

// The cooked terminal's work undone: every byte as it comes and goes, 8 bits.
void ClearCooked(termios& mode) {
  mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                         ICRNL | INPCK);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
}

constexpr tcflag_t kWordSizes[] = {CS5, CS6, CS7, CS8};

// The FOSSIL speed code (bits 7-5 of the parameter byte) as a termios speed.
speed_t SpeedOf(std::uint8_t code) {
  switch (code) {
    case 2: return B300;
    case 3: return B600;
    case 4: return B1200;
    case 5: return B2400;
    case 6: return B4800;
    case 7: return B9600;
    case 0: return B19200;
    default: return B38400;
  }
}

}  // namespace

int LineAcceptCaller(const std::string& host, const std::string& port) {
  const int listener = FirstThatComesUp(host, port, AI_PASSIVE, 0, BindAndListen, "cannot listen on");
  if (listener < 0) return -1;
  PlatformNotice("waiting for a caller on %s:%d", host.c_str(), BoundPort(listener));
  // The event loop's spare slot wakes the wait for a connection; its keyboard slot
  // takes the sysop's keys meanwhile.
  int caller = -1;
  while (caller < 0) {
    const short reported = EventWaitFor(listener, POLLIN, -1);
    if (SysopLeaves()) {
      Sys().close(listener);
      PlatformNotice("the wait for a caller was ended at the keyboard");
      return kLineWaitEnded;
    }
    if (reported == 0) continue;
    caller = Sys().accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (caller < 0 && errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) {
      PlatformNotice("line: accept on %s:%s: %s", host.c_str(), port.c_str(),
                   std::strerror(errno));
      break;
    }
    if (caller >= 0 && !CallerStays(caller)) {
      Sys().close(caller);
      caller = -1;
    }
  }
  Sys().close(listener);
  return caller;
}

int LineConnect(const std::string& host, const std::string& port) {
  return FirstThatComesUp(host, port, 0, SOCK_NONBLOCK, ConnectWithin, "cannot connect to");
}

int LineOpenSerial(const std::string& device) {
  const int fd = Sys().open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) {
    PlatformNotice("line: cannot open %s: %s", device.c_str(), std::strerror(errno));
  }
  return fd;
}

bool LineSetSerialFormat(int fd, std::uint8_t parameter) {
  termios mode{};
  if (Sys().tcgetattr(fd, &mode) != 0) return false;
  ClearCooked(mode);
  mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
  mode.c_cflag |= CREAD | kWordSizes[parameter & 3];
  if (parameter & 0x04) mode.c_cflag |= CSTOPB;
  switch ((parameter >> 3) & 3) {
    case 1: mode.c_cflag |= PARENB | PARODD; break;
    case 3: mode.c_cflag |= PARENB; break;
    default: break;
  }
  const speed_t speed = SpeedOf(static_cast<std::uint8_t>(parameter >> 5));
  cfsetispeed(&mode, speed);
  cfsetospeed(&mode, speed);
  return Sys().tcsetattr(fd, TCSANOW, &mode) == 0;
}

bool LineMakeRaw(int fd) {
  termios mode{};
  if (Sys().tcgetattr(fd, &mode) != 0) return false;
  ClearCooked(mode);
  mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  mode.c_cflag |= CS8;
  return Sys().tcsetattr(fd, TCSANOW, &mode) == 0;
}

int LineSerialCarrier(int fd) {
  int lines = 0;
  if (Sys().ioctl(fd, TIOCMGET, &lines) != 0) return -1;
  return (lines & TIOCM_CAR) != 0 ? 1 : 0;
}
