/*
 * Changes a terminal's modes on a copy, so that the saved original can later be written back
 * whole.
 */
#include "terminal/raw_mode.h"

#include <cerrno>

const ModeCalls kModeCalls = {.tcgetattr = ::tcgetattr, .tcsetattr = ::tcsetattr};

bool SaveModes(int fd, SavedModes& saved, const ModeCalls& calls) {
  if (fd < 0 || calls.tcgetattr(fd, &saved.modes) != 0) return false;
  saved.fd = fd;
  return true;
}

bool MakeRaw(int fd, RawKind kind, SavedModes& saved, const ModeCalls& calls) {
  if (!SaveModes(fd, saved, calls)) return false;
  struct termios modes = saved.modes;
  if (kind == RawKind::Keyboard) {
    cfmakeraw(&modes);
    // A read waits for one byte and no timer runs.
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
  } else {
    // With OPOST off, a line feed no longer goes out as CR LF.
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  }
  if (calls.tcsetattr(fd, TCSANOW, &modes) != 0) {
    // Nothing changed: nothing to put back.
    const int error = errno;
    // A later PutBackModes then succeeds without touching the terminal.
    saved.fd = -1;
    errno = error;
    return false;
  }
  return true;
}

bool PutBackModes(const SavedModes& saved, const ModeCalls& calls) {
  return saved.fd < 0 || calls.tcsetattr(saved.fd, TCSANOW, &saved.modes) == 0;
}

void CatchFatalSignals(void (*handler)(int)) {
  // Zeroed flags leave out SA_RESTART: a blocking read fails with EINTR once the handler returns.
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (const int number : kFatalSignals) sigaction(number, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}
