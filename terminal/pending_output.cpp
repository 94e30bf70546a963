/*
 * Writes gathered bytes as far as a descriptor takes them and keeps a deadline for the rest.
 * WritePending sets that deadline and PendingStalled tests it against the caller's clock. On Gone
 * the bytes and progress stay as they were until the owner calls DropPending.
 */
#include "terminal/pending_output.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

WriteStep WritePending(std::string& bytes, PendingProgress& progress, int fd, PutCall put, long long nowMs,
                       int stallMs) {
  bool took = false;
  while (progress.sent < bytes.size()) {
    const ssize_t n = put(fd, bytes.data() + progress.sent, bytes.size() - progress.sent);
    if (n > 0) {
      progress.sent += static_cast<std::size_t>(n);
      took = true;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      return WriteStep::Gone;
    }
  }
  if (progress.sent == bytes.size()) {
    DropPending(bytes, progress);
    return WriteStep::Done;
  }
  // Only progress or the first wait sets the deadline: with stallMs 5000, a wait begun at 1000
  // ends at 6000, and a call at 3000 that writes nothing leaves it there.
  if (took || progress.stallAt == 0) progress.stallAt = nowMs + stallMs;
  return WriteStep::Waiting;
}

bool PendingStalled(const std::string& bytes, const PendingProgress& progress, long long nowMs) {
  return progress.sent < bytes.size() && progress.stallAt != 0 && progress.stallAt <= nowMs;
}

void DropPending(std::string& bytes, PendingProgress& progress) {
  bytes.clear();
  progress = PendingProgress{};
}

int WriterWithoutWaiting(int fd) {
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) return fd;
  if (!S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode)) return fd;
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) return fd;
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  // Without O_NOCTTY, opening a terminal could make it the controlling one.
  const int writer = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  return writer >= 0 ? writer : fd;
}
