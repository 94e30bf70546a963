#include "sysopcon/sysop_terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "sysopcon/console_loop.h"
#include "sysopcon/system_calls.h"
#include "terminal/ansi_render.h"
#include "terminal/key_decode.h"
#include "terminal/pending_output.h"
#include "terminal/raw_mode.h"
#include "terminal/utf8.h"

namespace {

struct State {
  bool utf8 = true;
  bool keyboard = false;
  SavedModes saved;  // the keyboard's modes to put back (fd -1: none)
  KeyDecoder keys;
  int writeFd = STDOUT_FILENO;  // standard output for writing without blocking
  std::string pending;           // output the terminal has not taken yet
  PendingProgress progress;
};
State state;

constexpr char kRestoreSequence[] = "\x1b[0m\x1b[?25h";
// Output is never given up while the console runs (it sends nothing more meanwhile);
// the progress's stall moment is not used.
constexpr int kProgressMs = 1000;

long long NowMs() { return LoopNowMs(); }

ssize_t Put(int fd, const char* bytes, std::size_t count) { return ConsoleSys().write(fd, bytes, count); }

// Writes what the terminal takes now; a terminal that has gone takes nothing more (the
// keyboard's end follows).
void WriteSome() {
  if (WritePending(state.pending, state.progress, state.writeFd, Put, NowMs(), kProgressMs) == WriteStep::Gone) {
    DropPending(state.pending, state.progress);
    // Its wait for room ends with it, so that a descriptor opened later under the same
    // number is not taken for it.
    if (state.writeFd != STDOUT_FILENO) {
      LoopClose(state.writeFd);
    } else {
      LoopForget(state.writeFd);
    }
    state.writeFd = -1;
  }
}

bool IsControl(int byte) { return byte < 32 || byte == 127; }

// The console's own UTF-8 text as the terminal shows it, appended to `out`.
void AppendOwn(std::string_view text, bool utf8, std::string& out) {
  Utf8Reader reader;
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (utf8) {
      out += IsControl(byte) ? '?' : c;
      continue;
    }
    int got = Utf8ToCp437(reader, byte);
    if (got == kUtf8Cut) {
      out += '?';
      got = Utf8ToCp437(reader, byte);
    }
    if (got == kUtf8None || (got >= 0 && IsControl(got))) out += '?';
    if (got >= 0 && !IsControl(got)) {
      char glyph[4];
      out.append(glyph, static_cast<std::size_t>(AnsiRenderGlyph(false, static_cast<std::uint8_t>(got), glyph)));
    }
  }
  if (Utf8Pending(reader)) out += '?';
}

int LastRow() {
  struct winsize size = {};
  if (ConsoleSys().ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  return 25;
}

}  // namespace

std::string SysopTerminalStart() {
  state = State{};
  state.utf8 = LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  KeyDecodeStart(state.keys, state.utf8);
  state.writeFd = WriterWithoutWaiting(STDOUT_FILENO);
  state.keyboard = ConsoleSys().isatty(STDIN_FILENO) != 0;
  if (!state.keyboard) return std::string();
  const ModeCalls calls = {ConsoleSys().tcgetattr, ConsoleSys().tcsetattr};
  if (MakeRaw(STDIN_FILENO, RawKind::Keyboard, state.saved, calls)) return std::string();
  // The keys still come, a line at a time: the console goes on and says why.
  return std::string("Terminal nicht roh: ") + std::strerror(errno);
}

void SysopTerminalRestore() {
  if (state.writeFd >= 0 && state.writeFd != STDOUT_FILENO) ConsoleSys().close(state.writeFd);
  state.writeFd = -1;
  if (state.saved.fd < 0) return;
  ssize_t ignored = ConsoleSys().write(STDOUT_FILENO, kRestoreSequence, sizeof kRestoreSequence - 1);
  (void)ignored;
  PutBackModes(state.saved, {ConsoleSys().tcgetattr, ConsoleSys().tcsetattr});
  state.saved.fd = -1;
}

bool SysopTerminalUtf8() { return state.utf8; }

void SysopTerminalOwn(std::string_view text, std::string& out) { AppendOwn(text, state.utf8, out); }

void ConsoleTextOwn(std::string_view text, bool utf8, std::string& out) { AppendOwn(text, utf8, out); }

int SysopTerminalRows() { return LastRow(); }

void SysopTerminalRaw(std::string_view bytes) {
  if (state.writeFd < 0) return;
  state.pending.append(bytes);
  WriteSome();
}

int SysopTerminalOutputFd() {
  return state.writeFd >= 0 && !state.pending.empty() ? state.writeFd : -1;
}

void SysopTerminalFlush(bool room) {
  if (room) WriteSome();
}

void SysopTerminalDrain(int stallMs) {
  while (state.writeFd >= 0 && !state.pending.empty()) {
    LoopWant(state.writeFd, false, true);
    LoopWait(stallMs);
    if (!LoopWritable(state.writeFd)) return;
    WriteSome();
  }
}

int SysopTerminalKeyFd() { return state.keyboard ? STDIN_FILENO : -1; }

bool SysopTerminalReadKeys(std::string& keys) {
  char bytes[256];
  const ssize_t got = ConsoleSys().read(STDIN_FILENO, bytes, sizeof bytes);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (got <= 0) {
    state.keyboard = false;
    return false;
  }
  std::uint8_t out[kKeyDecodeMaxOut];
  for (ssize_t i = 0; i < got; ++i) {
    const int n = KeyDecodeByte(state.keys, static_cast<std::uint8_t>(bytes[i]), out);
    keys.append(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
  }
  return true;
}

bool SysopTerminalKeyPending() { return KeyDecodePending(state.keys); }

void SysopTerminalExpireKeys(std::string& keys) {
  std::uint8_t out[kKeyDecodeMaxOut];
  const int n = KeyDecodeExpire(state.keys, out);
  keys.append(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
}
