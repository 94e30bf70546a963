/*
 * Switches a terminal to raw modes and back from a saved copy, and installs the handler for fatal
 * signals.
 */
#include "terminal/raw_mode.h"

bool SaveModes(int fd, SavedModes& saved) {
  if (fd < 0 || tcgetattr(fd, &saved.modes) != 0) return false;
  saved.fd = fd;
  return true;
}

bool MakeRaw(int fd, RawKind kind, SavedModes& saved) {
  if (!SaveModes(fd, saved)) return false;
  // The change is made on a copy, so saved keeps the original modes for PutBackModes.
  struct termios modes = saved.modes;
  if (kind == RawKind::Keyboard) {
    cfmakeraw(&modes);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
  } else {
    // OPOST off stops output translation such as newline to CR LF.
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  }
  tcsetattr(fd, TCSANOW, &modes);
  return true;
}

void PutBackModes(const SavedModes& saved) {
  if (saved.fd >= 0) tcsetattr(saved.fd, TCSANOW, &saved.modes);
}

void CatchFatalSignals(void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (const int number : kFatalSignals) sigaction(number, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}
