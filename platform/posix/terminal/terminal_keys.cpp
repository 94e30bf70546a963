#include "platform/posix/terminal/terminal_keys.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/terminal/console_socket.h"
#include "platform/posix/core/event_loop.h"
#include "platform/posix/core/system_calls.h"
#include "terminal/key_decode.h"

namespace {

struct State {
  KeyDecoder decoder;
  std::uint8_t queue[256] = {};
  int head = 0;
  int count = 0;
  bool pcKeys = false;         // a console socket's frames: PC key bytes already
  EventHandler lost = nullptr;  // the keyboard's owner, told of its end
};
State state;

constexpr int kQueueSize = static_cast<int>(sizeof State{}.queue);

EventSource& Source() { return EventSourceAt(kEventKeyboard); }

void Lost() {
  if (state.lost != nullptr) state.lost();
}

// Room for the keys of how many more bytes; each byte may give several keys.
int RoomInBytes() { return (kQueueSize - state.count) / kKeyDecodeMaxOut; }

void Push(const std::uint8_t* keys, int n) {
  for (int i = 0; i < n && state.count < kQueueSize; ++i) {
    state.queue[(state.head + state.count) % kQueueSize] = keys[i];
    ++state.count;
  }
}

// A begun sequence waits a moment for its rest; a full queue stops the reading.
void AfterKeys() {
  EventSource& source = Source();
  source.deadline = KeyDecodePending(state.decoder) ? EventNowMs() + kKeyEscapeWaitMs : 0;
  source.paused = RoomInBytes() == 0;
}

void OnReady(short revents) {
  const int fd = Source().fd;
  if ((revents & POLLNVAL) != 0 || fd < 0) {
    Lost();
    return;
  }
  const int room = RoomInBytes();
  if (room == 0) {
    AfterKeys();
    return;
  }
  std::uint8_t bytes[64];
  if (state.pcKeys) {
    // A console's frames hold PC key bytes already; a broken frame ends it like a hang-up.
    const int keys = ConsoleSocketReadKeys(fd, bytes, room < 64 ? room : 64);
    if (keys < 0) {
      Lost();
      return;
    }
    Push(bytes, keys);
    AfterKeys();
    return;
  }
  const ssize_t got = Sys().read(fd, bytes, static_cast<std::size_t>(room < 64 ? room : 64));
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (got <= 0) {
    Lost();
    return;
  }
  std::uint8_t keys[kKeyDecodeMaxOut];
  for (ssize_t i = 0; i < got; ++i) Push(keys, KeyDecodeByte(state.decoder, bytes[i], keys));
  AfterKeys();
}

// Nothing more came of a begun sequence.
void OnExpired() {
  std::uint8_t keys[kKeyDecodeMaxOut];
  Push(keys, KeyDecodeExpire(state.decoder, keys));
  AfterKeys();
}

bool OnWaiting() { return state.count > 0; }

}  // namespace

void TerminalKeysStart(bool utf8, bool pcKeys, EventHandler lost) {
  state = State{};
  state.pcKeys = pcKeys;
  state.lost = lost;
  KeyDecodeStart(state.decoder, utf8);
  EventSource& source = Source();
  source.deadline = 0;
  source.ready = OnReady;
  source.expired = OnExpired;
  source.waiting = OnWaiting;
}

bool TerminalKeyWaiting() { return state.count > 0; }

int TerminalTakeKey() {
  if (state.count == 0) return -1;
  int key = state.queue[state.head];
  state.head = (state.head + 1) % kQueueSize;
  --state.count;
  // Keys of a console's frames that found no room before come in now.
  if (state.pcKeys && ConsoleSocketKeysHeld() && Source().fd >= 0) {
    std::uint8_t held[64];
    const int room = kQueueSize - state.count;
    Push(held, ConsoleSocketReadKeys(Source().fd, held, room < 64 ? room : 64));
  }
  if (RoomInBytes() > 0) Source().paused = false;
  return key;
}
