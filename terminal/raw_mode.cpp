#include "terminal/raw_mode.h"

bool MakeRaw(int fd, RawKind kind, SavedModes& saved) {
  struct termios modes = {};
  if (fd < 0 || tcgetattr(fd, &modes) != 0) return false;
  saved.modes = modes;
  if (kind == RawKind::Keyboard) {
    cfmakeraw(&modes);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
  } else {
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  }
  saved.fd = fd;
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
