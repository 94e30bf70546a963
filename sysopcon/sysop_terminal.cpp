#include "sysopcon/sysop_terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "terminal/ansi_render.h"
#include "terminal/key_decode.h"
#include "terminal/raw_mode.h"
#include "terminal/utf8.h"

namespace {

struct State {
  bool utf8 = true;
  bool keyboard = false;
  SavedModes saved;  // the keyboard's modes to put back (fd -1: none)
  KeyDecoder keys;
};
State state;

constexpr char kRestoreSequence[] = "\x1b[0m\x1b[?25h";

void WriteAll(const char* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = write(STDOUT_FILENO, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // the terminal has gone; the keyboard's end follows
    }
  }
}

bool IsControl(int byte) { return byte < 32 || byte == 127; }

// The console's own UTF-8 text as the terminal shows it, appended to `out`.
void AppendOwn(std::string_view text, std::string& out) {
  Utf8Reader reader;
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (state.utf8) {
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
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  return 25;
}

}  // namespace

void SysopTerminalStart() {
  state = State{};
  state.utf8 = LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  KeyDecodeStart(state.keys, state.utf8);
  state.keyboard = isatty(STDIN_FILENO) != 0;
  if (state.keyboard) MakeRaw(STDIN_FILENO, RawKind::Keyboard, state.saved);
}

void SysopTerminalRestore() {
  if (state.saved.fd < 0) return;
  ssize_t ignored = write(STDOUT_FILENO, kRestoreSequence, sizeof kRestoreSequence - 1);
  (void)ignored;
  PutBackModes(state.saved);
  state.saved.fd = -1;
}

bool SysopTerminalUtf8() { return state.utf8; }

void SysopTerminalOwn(std::string_view text, std::string& out) { AppendOwn(text, out); }

int SysopTerminalRows() { return LastRow(); }

void SysopTerminalRaw(std::string_view bytes) { WriteAll(bytes.data(), bytes.size()); }

int SysopTerminalKeyFd() { return state.keyboard ? STDIN_FILENO : -1; }

bool SysopTerminalReadKeys(std::string& keys) {
  char bytes[256];
  const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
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
