#include "platform/posix/terminal/terminal.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console_link/socket_place.h"
#include "platform/posix/terminal/console_socket.h"
#include "platform/posix/core/event_loop.h"
#include "platform/posix/files/files.h"
#include "platform/posix/core/notice.h"
#include "platform/posix/core/system_calls.h"
#include "platform/posix/terminal/terminal_keys.h"
#include "terminal/ansi_render.h"
#include "terminal/pending_output.h"
#include "terminal/raw_mode.h"

namespace {

// A BEL in the door's output (a caller's, typed into the chat) rings at most once a
// second, as the PC's speaker could: the others are passed over.
constexpr long long kBellGapMs = 1000;

struct State {
  int outputFd = -1;        // local output; -1: discarded
  int writeFd = -1;         // outputFd for writing without blocking (itself or reopened)
  int keyFd = -1;           // keyboard; -1: none
  int openedFd = -1;        // the DOOR_CONSOLE device or console socket, opened here
  bool consoleSocket = false;  // output and keys are a sysop console's byte streams
  int lineChecked = -1;     // the line descriptor the two above were last checked against
  SavedModes saved[2];      // modes to put back, one per terminal changed
  volatile sig_atomic_t active = 0;         // between TerminalStart and TerminalRestore
  volatile sig_atomic_t speakerUsed = 0;    // KIOCSOUND has switched a tone on
  bool noSpeaker = false;   // KIOCSOUND failed once: the terminal has none
  AnsiRender render;
  std::string pending;      // output gathered for the terminal
  PendingProgress progress; // how far the terminal took it
  long long rungMs = -kBellGapMs;  // when a BEL of the door's output last rang
};
State state;

constexpr char kRestoreSequence[] = "\x1b[0m\x1b[?25h";
// The same as a console socket's output frame, ready for a signal handler to send.
constexpr char kRestoreFrame[] = "O000A\x1b[0m\x1b[?25h";
static_assert(sizeof kRestoreSequence - 1 == 0xA, "the frame's length");

bool IsOpen(int fd) { return Sys().fcntl(fd, F_GETFD, 0) != -1; }

int LineDescriptor() { return EventSourceAt(kEventLine).fd; }

void SetScreen(int fd) {
  state.outputFd = fd;
  state.writeFd = fd;
  if (fd >= 0 && !state.consoleSocket) state.writeFd = WriterWithoutWaiting(fd);
  EventSource& screen = EventSourceAt(kEventScreen);
  screen.fd = state.writeFd;
  screen.output = false;
  screen.deadline = 0;
}

void SetKeyboard(int fd) {
  state.keyFd = fd;
  EventSource& keyboard = EventSourceAt(kEventKeyboard);
  keyboard.fd = fd;
  keyboard.input = fd >= 0;
  keyboard.paused = false;
}

// The local screen has gone or stalled: from now on the door's local output is
// discarded. What was gathered for it is dropped.
void DropScreen() {
  if (state.writeFd >= 0 && state.writeFd != state.outputFd) Sys().close(state.writeFd);
  SetScreen(-1);
  DropPending(state.pending, state.progress);
}

// Raw for the run (a terminal that only shows output keeps its keyboard modes); one
// terminal is changed and put back once, whichever descriptors lead to it.
void MakeRawOnce(int fd, RawKind kind) {
  for (SavedModes& slot : state.saved) {
    if (slot.fd >= 0 && SameFile(slot.fd, fd)) return;
  }
  SavedModes* slot = state.saved[0].fd < 0 ? &state.saved[0] : &state.saved[1];
  if (slot->fd < 0) MakeRaw(fd, kind, *slot);
}

// A sysop console listening on a socket: the door attaches now or runs headless.
void AttachConsoleSocket(const char* named) {
  // Without a path, the place where a sysopcon without --socket listens.
  const std::string place = named[0] != '\0' ? std::string(named) : DefaultSocketPlace().path;
  const char* path = place.c_str();
  const char* allow = std::getenv("DOOR_CONSOLE_ALLOW");
  std::string why;
  const int fd = ConsoleSocketAttach(path, allow != nullptr ? allow : "", why);
  if (fd < 0) {
    PlatformNotice("DOOR_CONSOLE unix:%s: %s; no local console", path, why.c_str());
    return;
  }
  state.openedFd = fd;
  state.consoleSocket = true;
  SetScreen(fd);
  SetKeyboard(fd);
}

// The console socket has ended or stalled: from now on the door is headless.
void DropConsoleSocket() {
  DropScreen();
  SetKeyboard(-1);
  if (state.openedFd >= 0) Sys().close(state.openedFd);
  state.openedFd = -1;
}

// Writes what the terminal takes now of the gathered output, never waiting; the rest
// waits for room. A terminal that takes nothing for kScreenStallMs is given up.
void WriteSome() {
  EventSource& screen = EventSourceAt(kEventScreen);
  if (state.outputFd < 0) {
    DropPending(state.pending, state.progress);
  } else if (WritePending(state.pending, state.progress, state.writeFd, state.consoleSocket ? SysSendNow : SysWriteNow,
                          EventNowMs(), kScreenStallMs) == WriteStep::Gone) {
    // The terminal has gone (hang-up, closed pipe): the door goes on without it.
    TerminalScreenLost();
    return;
  }
  screen.output = state.progress.stallAt != 0;
  screen.deadline = state.progress.stallAt;
}

void OnScreenReady(short revents) {
  if ((revents & (POLLERR | POLLNVAL)) != 0) {
    TerminalScreenLost();
    return;
  }
  WriteSome();
}

void Choose() {
  const char* device = std::getenv("DOOR_CONSOLE");
  if (device != nullptr && std::strncmp(device, "unix:", 5) == 0) {
    AttachConsoleSocket(device + 5);
    return;
  }
  if (device != nullptr && device[0] != '\0') {
    int fd = Sys().open(device, O_RDWR | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) {
      PlatformNotice("DOOR_CONSOLE %s: %s; no local console", device, std::strerror(errno));
      return;
    }
    if (EventSourceUses(kEventLine, fd)) {
      PlatformNotice("DOOR_CONSOLE %s is the line; no local console", device);
      Sys().close(fd);
      return;
    }
    state.openedFd = fd;
    SetScreen(fd);
    if (Sys().isatty(fd)) SetKeyboard(fd);
    return;
  }
  if (IsOpen(STDOUT_FILENO) && !EventSourceUses(kEventLine, STDOUT_FILENO)) SetScreen(STDOUT_FILENO);
  if (Sys().isatty(STDIN_FILENO) && !EventSourceUses(kEventLine, STDIN_FILENO)) SetKeyboard(STDIN_FILENO);
}

// A line opened after the start (a serial device, an accepted caller) may be the very
// terminal chosen: the local side then gives it up. Its modes as found are still put
// back at the end, after the line's own.
void CheckAgainstLine() {
  const int line = LineDescriptor();
  if (line == state.lineChecked) return;
  state.lineChecked = line;
  if (line < 0) return;
  if (EventSourceUses(kEventLine, state.outputFd)) DropScreen();
  if (EventSourceUses(kEventLine, state.keyFd)) SetKeyboard(-1);
}

}  // namespace

void TerminalStart() {
  if (state.active) TerminalRestore();
  if (state.writeFd >= 0 && state.writeFd != state.outputFd) Sys().close(state.writeFd);
  if (state.openedFd >= 0) Sys().close(state.openedFd);
  state = State{};
  EventSourceAt(kEventScreen) = EventSource{};
  EventSourceAt(kEventScreen).ready = OnScreenReady;
  EventSourceAt(kEventScreen).expired = TerminalScreenLost;
  EventSourceAt(kEventScreen).flush = TerminalFlush;
  EventSourceAt(kEventKeyboard) = EventSource{};
  const bool utf8 = LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  AnsiRenderStart(state.render, utf8);
  Choose();
  TerminalKeysStart(utf8, state.consoleSocket, TerminalKeyboardLost);
  state.lineChecked = LineDescriptor();
  state.active = 1;
  if (state.keyFd >= 0) MakeRawOnce(state.keyFd, RawKind::Keyboard);
  if (state.outputFd >= 0 && Sys().isatty(state.outputFd)) MakeRawOnce(state.outputFd, RawKind::OutputOnly);
}

void TerminalRestore() {
  if (!state.active) return;
  state.active = 0;
  if (state.speakerUsed) Sys().ioctl(state.outputFd, KIOCSOUND, nullptr);
  if (state.outputFd >= 0 && state.consoleSocket) {
    ssize_t ignored = Sys().send(state.writeFd, kRestoreFrame, sizeof kRestoreFrame - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
  } else if (state.outputFd >= 0) {
    ssize_t ignored = Sys().write(state.writeFd, kRestoreSequence, sizeof kRestoreSequence - 1);
    (void)ignored;
  }
  for (const SavedModes& slot : state.saved) PutBackModes(slot);
}

void TerminalWrite(const char* bytes, int count) {
  if (state.outputFd < 0 || count <= 0) return;
  if (state.consoleSocket) {
    // The console keeps the door's screen and renders it for its own terminal.
    ConsoleSocketAppendOutput(state.pending, state.progress.sent, std::string_view(bytes, static_cast<std::size_t>(count)));
    return;
  }
  char rendered[kAnsiRenderMaxOut];
  for (int i = 0; i < count; ++i) {
    const int n = AnsiRenderByte(state.render, static_cast<std::uint8_t>(bytes[i]), rendered);
    if (n == 1 && rendered[0] == '\a') {
      if (EventNowMs() - state.rungMs < kBellGapMs) continue;
      state.rungMs = EventNowMs();
    }
    state.pending.append(rendered, static_cast<std::size_t>(n));
  }
}

void TerminalWriteRaw(std::string_view bytes) {
  if (state.outputFd < 0 || bytes.empty()) return;
  if (state.consoleSocket) {
    ConsoleSocketAppendOutput(state.pending, state.progress.sent, bytes);
    return;
  }
  state.pending.append(bytes);
}

bool TerminalReports() { return state.consoleSocket && state.outputFd >= 0; }

void TerminalReport(std::string_view payload) {
  if (!TerminalReports()) return;
  ConsoleSocketAppendEvent(state.pending, payload);
  WriteSome();
}

void TerminalChat(bool sysop, std::string_view text) {
  if (TerminalReports()) ConsoleSocketAppendChat(state.pending, state.progress.sent, sysop, text);
}

void TerminalFlush() {
  CheckAgainstLine();
  if (state.progress.sent < state.pending.size()) WriteSome();
}

void TerminalScreenLost() {
  if (state.consoleSocket) {
    DropConsoleSocket();
    return;
  }
  DropScreen();
}

bool TerminalSpeaker(int divisor) {
  if (state.outputFd < 0 || state.noSpeaker) return false;
  // KIOCSOUND takes the divisor itself as its argument.
  void* const tone = reinterpret_cast<void*>(static_cast<std::intptr_t>(divisor));
  if (!Sys().isatty(state.outputFd) || Sys().ioctl(state.outputFd, KIOCSOUND, tone) != 0) {
    // Not a virtual console: it will not have a speaker later either.
    state.noSpeaker = true;
    return false;
  }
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
  SetKeyboard(-1);
}
