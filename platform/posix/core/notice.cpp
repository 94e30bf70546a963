/*
 * Formats one notice into a fixed buffer and writes it to standard error, or drops it when the
 * line's source uses that descriptor; SysopNotice takes the same path.
 */
#include "platform/posix/core/notice.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"
#include "platform/posix/core/event_loop.h"
#include "platform/posix/core/system_calls.h"

void PlatformNotice(const char* format, ...) {
  if (EventSourceUses(kEventLine, STDERR_FILENO)) return;
  char line[512];
  va_list args;
  va_start(args, format);
  // A longer notice is cut; vsnprintf still ends it with a NUL.
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  const char* end = Sys().isatty(STDERR_FILENO) ? "\r\n" : "\n";
  std::fputs(line, stderr);
  std::fputs(end, stderr);
  std::fflush(stderr);
}

// The precision bounds the read, since a string_view need not end in a NUL.
void SysopNotice(std::string_view line) { PlatformNotice("%.*s", static_cast<int>(line.size()), line.data()); }
