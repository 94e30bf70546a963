#include "platform/posix/line/line_settle.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/core/event_loop.h"
#include "platform/posix/core/system_calls.h"

namespace {

// A device queue that is not empty yet is looked at again after this long.
constexpr int kQueueLookMs = 10;

// The slave side of a pseudo-terminal: the Unix 98 majors, and the old BSD one.
bool IsPseudoTerminal(int fd) {
  struct stat info {};
  if (Sys().fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  const unsigned kind = major(info.st_rdev);
  return (kind >= 136 && kind <= 143) || kind == 3;
}

int DeviceQueue(int fd) {
  int queued = 0;
  return Sys().ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : 0;
}

}  // namespace

void LineSettle(int fd, long long lastWriteMs, int limitMs) {
  if (fd < 0 || Sys().isatty(fd) != 1) return;
  const long long end = EventNowMs() + limitMs;
  const bool pseudo = IsPseudoTerminal(fd);
  const long long taken = pseudo ? std::min(end, lastWriteMs + kLineSettleMs) : 0;
  for (;;) {
    const long long now = EventNowMs();
    const bool queued = DeviceQueue(fd) > 0;
    if (now >= end || (!queued && now >= taken)) return;
    const long long until = queued ? std::min(end, now + kQueueLookMs) : taken;
    // No events asked for: poll reports only the reader's end (POLLHUP) or a fault.
    struct pollfd watch = {fd, 0, 0};
    const int got = Sys().poll(&watch, 1, static_cast<int>(until - now));
    if (got < 0 && errno != EINTR) return;
    if (got > 0 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return;
  }
}
