// The sysop's terminal device: which one (standard input/output, DOOR_CONSOLE naming a
// device or a console socket, none), its raw mode for the run and the restore on every
// way out, the speaker of a Linux virtual console, and the output buffer that the
// renderer fills (a console socket gets the door's bytes unrendered).
// State: the descriptors, the saved modes, the renderer and the output buffer.

#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/console_socket.h"
#include "platform/posix/files.h"
#include "platform/posix/line_driver.h"
#include "platform/posix/notice.h"
#include "platform/posix/terminal.h"
#include "terminal/ansi_render.h"

namespace {

struct SavedModes {
  int fd = -1;
  struct termios modes = {};
};

struct State {
  int outputFd = -1;        // local output; -1: discarded
  int keyFd = -1;           // keyboard; -1: none
  int openedFd = -1;        // the DOOR_CONSOLE device or console socket, opened here
  bool consoleSocket = false;  // output and keys are a sysop console's byte streams
  int lineChecked = -1;     // the line descriptor the two above were last checked against
  SavedModes saved[2];      // modes to put back, one per terminal changed
  volatile sig_atomic_t active = 0;         // between TerminalStart and TerminalRestore
  volatile sig_atomic_t speakerUsed = 0;    // KIOCSOUND has switched a tone on
  AnsiRender render;
  int used = 0;
  char buffer[8192] = {};
};
State state;

constexpr char kRestoreSequence[] = "\x1b[0m\x1b[?25h";

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Raw for the run: every key byte as it comes (Ctrl-C included), every output byte
// unchanged. A terminal that only shows output keeps its keyboard modes.
void MakeRaw(int fd, bool keyboard) {
  for (SavedModes& slot : state.saved) {
    if (slot.fd >= 0 && SameFile(slot.fd, fd)) return;
  }
  SavedModes* slot = state.saved[0].fd < 0 ? &state.saved[0] : &state.saved[1];
  if (slot->fd >= 0 || tcgetattr(fd, &slot->modes) != 0) return;
  struct termios raw = slot->modes;
  if (keyboard) {
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
  } else {
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  }
  // Marked before the change, so that a signal arriving in between still restores.
  slot->fd = fd;
  tcsetattr(fd, TCSANOW, &raw);
}

// A sysop console listening on a socket: the door attaches now or runs headless.
void AttachConsoleSocket(const char* path) {
  const char* allow = std::getenv("DOOR_CONSOLE_ALLOW");
  std::string why;
  const int fd = ConsoleSocketAttach(path, allow != nullptr ? allow : "", why);
  if (fd < 0) {
    PlatformNotice("DOOR_CONSOLE unix:%s: %s; no local console", path, why.c_str());
    return;
  }
  state.openedFd = state.outputFd = state.keyFd = fd;
  state.consoleSocket = true;
}

// The console socket has ended or stalled: from now on the door is headless.
void DropConsoleSocket() {
  state.outputFd = state.keyFd = -1;
  if (state.openedFd >= 0) close(state.openedFd);
  state.openedFd = -1;
}

void Choose() {
  const char* device = std::getenv("DOOR_CONSOLE");
  if (device != nullptr && std::strncmp(device, "unix:", 5) == 0) {
    AttachConsoleSocket(device + 5);
    return;
  }
  if (device != nullptr && device[0] != '\0') {
    int fd = open(device, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      PlatformNotice("DOOR_CONSOLE %s: %s; no local console", device, std::strerror(errno));
      return;
    }
    if (SameFile(fd, LineDriverDescriptor())) {
      PlatformNotice("DOOR_CONSOLE %s is the line; no local console", device);
      close(fd);
      return;
    }
    state.openedFd = state.outputFd = fd;
    if (isatty(fd)) state.keyFd = fd;
    return;
  }
  const int line = LineDriverDescriptor();
  if (IsOpen(STDOUT_FILENO) && !SameFile(STDOUT_FILENO, line)) state.outputFd = STDOUT_FILENO;
  if (isatty(STDIN_FILENO) && !SameFile(STDIN_FILENO, line)) state.keyFd = STDIN_FILENO;
}

// A line opened after the start (a serial device, an accepted caller) may be the very
// terminal chosen: the local side then gives it up.
void CheckAgainstLine() {
  const int line = LineDriverDescriptor();
  if (line == state.lineChecked) return;
  state.lineChecked = line;
  if (line < 0) return;
  for (SavedModes& slot : state.saved) {
    if (SameFile(slot.fd, line)) slot.fd = -1;
  }
  if (SameFile(state.outputFd, line)) state.outputFd = -1;
  if (SameFile(state.keyFd, line)) state.keyFd = -1;
}

}  // namespace

void TerminalStart() {
  if (state.active) TerminalRestore();
  if (state.openedFd >= 0) close(state.openedFd);
  state = State{};
  const bool utf8 = LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  AnsiRenderStart(state.render, utf8);
  TerminalKeysStart(utf8);
  ResetConsole();
  Choose();
  state.lineChecked = LineDriverDescriptor();
  state.active = 1;
  if (state.keyFd >= 0) MakeRaw(state.keyFd, true);
  if (state.outputFd >= 0 && isatty(state.outputFd)) MakeRaw(state.outputFd, false);
}

void TerminalRestore() {
  if (!state.active) return;
  state.active = 0;
  if (state.speakerUsed) ioctl(state.outputFd, KIOCSOUND, 0);
  if (state.outputFd >= 0 && state.consoleSocket) {
    ssize_t ignored = send(state.outputFd, kRestoreSequence, sizeof kRestoreSequence - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
  } else if (state.outputFd >= 0) {
    ssize_t ignored = write(state.outputFd, kRestoreSequence, sizeof kRestoreSequence - 1);
    (void)ignored;
  }
  for (const SavedModes& slot : state.saved) {
    if (slot.fd >= 0) tcsetattr(slot.fd, TCSANOW, &slot.modes);
  }
}

void TerminalWrite(const char* bytes, int count) {
  if (state.outputFd < 0 || count <= 0) return;
  if (state.consoleSocket) {
    // The console renders for its own terminal.
    TerminalWriteRaw(std::string_view(bytes, static_cast<std::size_t>(count)));
    return;
  }
  for (int i = 0; i < count; ++i) {
    if (state.used + kAnsiRenderMaxOut > static_cast<int>(sizeof state.buffer)) TerminalFlush();
    state.used += AnsiRenderByte(state.render, static_cast<std::uint8_t>(bytes[i]), state.buffer + state.used);
  }
}

void TerminalWriteRaw(std::string_view bytes) {
  if (state.outputFd < 0 || bytes.empty()) return;
  if (state.used + bytes.size() > sizeof state.buffer) TerminalFlush();
  if (bytes.size() > sizeof state.buffer) {
    if (state.consoleSocket && !ConsoleSocketSend(state.outputFd, bytes.data(), static_cast<int>(bytes.size()))) {
      DropConsoleSocket();
    }
    return;
  }
  std::memcpy(state.buffer + state.used, bytes.data(), bytes.size());
  state.used += static_cast<int>(bytes.size());
}

void TerminalFlush() {
  if (state.used == 0) return;
  CheckAgainstLine();
  if (state.consoleSocket && state.outputFd >= 0) {
    if (!ConsoleSocketSend(state.outputFd, state.buffer, state.used)) DropConsoleSocket();
    state.used = 0;
    return;
  }
  int done = 0;
  while (state.outputFd >= 0 && done < state.used) {
    ssize_t n = write(state.outputFd, state.buffer + done, static_cast<std::size_t>(state.used - done));
    if (n > 0) {
      done += static_cast<int>(n);
    } else if (n < 0 && errno == EAGAIN) {
      struct pollfd ready = {state.outputFd, POLLOUT, 0};
      poll(&ready, 1, 100);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // The terminal has gone (hang-up, closed pipe): the door goes on without it.
      state.outputFd = -1;
    }
  }
  state.used = 0;
}

bool TerminalSpeaker(int divisor) {
  if (state.outputFd < 0 || !isatty(state.outputFd)) return false;
  if (ioctl(state.outputFd, KIOCSOUND, divisor) != 0) return false;
  if (divisor != 0) state.speakerUsed = 1;
  return true;
}

int TerminalWaitFd() {
  CheckAgainstLine();
  return state.keyFd;
}

void TerminalKeyboardLost() {
  // A console socket that ends takes its screen along.
  if (state.consoleSocket) {
    DropConsoleSocket();
    return;
  }
  state.keyFd = -1;
}

bool TerminalSendsPcKeys() { return state.consoleSocket; }
