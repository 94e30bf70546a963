// The sysop's keys: bytes read from the terminal's keyboard go through the key decoder
// into a queue of PC key bytes (a console socket's bytes are PC key bytes already).
// State: the decoder and the queue. Reads only the descriptor that TerminalWaitFd names.

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/terminal.h"
#include "terminal/key_decode.h"

namespace {

struct State {
  KeyDecoder decoder;
  std::uint8_t queue[256] = {};
  int head = 0;
  int count = 0;
};
State state;

constexpr int kQueueSize = static_cast<int>(sizeof State{}.queue);

void Push(const std::uint8_t* keys, int n) {
  for (int i = 0; i < n && state.count < kQueueSize; ++i) {
    state.queue[(state.head + state.count) % kQueueSize] = keys[i];
    ++state.count;
  }
}

// True when the keyboard has bytes within `timeoutMs`; a keyboard that has ended is
// given up.
bool Readable(int fd, int timeoutMs) {
  struct pollfd ready = {fd, POLLIN, 0};
  if (poll(&ready, 1, timeoutMs) <= 0) return false;
  if ((ready.revents & POLLIN) != 0) return true;
  TerminalKeyboardLost();
  return false;
}

}  // namespace

void TerminalKeysStart(bool utf8) {
  state = State{};
  KeyDecodeStart(state.decoder, utf8);
}

void TerminalPoll() {
  std::uint8_t keys[kKeyDecodeMaxOut];
  while (true) {
    const int fd = TerminalWaitFd();
    if (fd < 0) return;
    // Each byte may give several keys; what does not fit waits in the terminal.
    const int room = (kQueueSize - state.count) / kKeyDecodeMaxOut;
    if (room == 0) return;
    const int waitMs = KeyDecodePending(state.decoder) ? kKeyEscapeWaitMs : 0;
    if (!Readable(fd, waitMs)) {
      if (waitMs > 0) Push(keys, KeyDecodeExpire(state.decoder, keys));
      return;
    }
    std::uint8_t bytes[64];
    ssize_t got = read(fd, bytes, static_cast<std::size_t>(room < 64 ? room : 64));
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      TerminalKeyboardLost();
      return;
    }
    if (TerminalSendsPcKeys()) {
      Push(bytes, static_cast<int>(got));
      continue;
    }
    for (ssize_t i = 0; i < got; ++i) Push(keys, KeyDecodeByte(state.decoder, bytes[i], keys));
  }
}

bool TerminalKeyWaiting() { return state.count > 0; }

int TerminalTakeKey() {
  if (state.count == 0) return -1;
  int key = state.queue[state.head];
  state.head = (state.head + 1) % kQueueSize;
  --state.count;
  return key;
}
