#include "platform/posix/line/cooked_input.h"

#include <sys/ioctl.h>

#include "platform/posix/core/system_calls.h"

namespace {

struct State {
  std::size_t left = 0;      // cooked bytes still to come
  bool crBecameLf = false;   // ICRNL: each LF among them may have been a CR
  bool lfBecameCr = false;   // INLCR (without ICRNL): each CR was an LF
  bool keyCame = false;      // a key other than a line end has come
};
State state;

bool IsLineEnd(char byte) { return byte == '\r' || byte == '\n' || byte == '\0'; }

}  // namespace

void CookedInputReset() { state = State{}; }

void CookedInputStart(int fd, const termios& before) {
  state = State{};
  // Only a cooked terminal held the caller's keys for the board's line.
  if ((before.c_lflag & ICANON) == 0) return;
  int waiting = 0;
  if (Sys().ioctl(fd, FIONREAD, &waiting) != 0 || waiting <= 0) return;
  state.left = static_cast<std::size_t>(waiting);
  state.crBecameLf = (before.c_iflag & ICRNL) != 0;
  state.lfBecameCr = !state.crBecameLf && (before.c_iflag & INLCR) != 0;
}

void CookedInputWaiting(int fd) {
  state = State{};
  int waiting = 0;
  if (Sys().ioctl(fd, FIONREAD, &waiting) != 0 || waiting <= 0) return;
  state.left = static_cast<std::size_t>(waiting);
}

std::size_t CookedInputUndo(char* bytes, std::size_t count) {
  std::size_t kept = 0;
  std::size_t i = 0;
  for (; i < count && state.left > 0; ++i, --state.left) {
    char byte = bytes[i];
    if (state.crBecameLf && byte == '\n') byte = '\r';
    if (state.lfBecameCr && byte == '\r') byte = '\n';
    if (!state.keyCame && IsLineEnd(byte)) continue;
    state.keyCame = true;
    bytes[kept++] = byte;
  }
  for (; i < count; ++i) bytes[kept++] = bytes[i];
  return kept;
}
