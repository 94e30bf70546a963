#include "platform/posix/terminal/console_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console_link/console_frame.h"
#include "console_link/peer_check.h"
#include "platform/posix/core/event_loop.h"
#include "platform/posix/core/system_calls.h"
#include "terminal/pending_output.h"

namespace {

struct State {
  FrameDecoder frames;
  std::string keys;  // key bytes of whole frames, not yet handed on
  int version = 0;   // the protocol the console chose
  std::size_t frameAt = std::string::npos;  // the open output or chat frame's header in the output
  int frameLength = 0;
  char frameType = 0;  // its type, and for a chat frame its side
  char frameSide = 0;
};
State state;

constexpr const char* kClosed = "console closed the connection (an older or newer protocol, or a refusal)";
// How long a console has to take the door's connection (its queue may be full for a
// moment), and then to greet back after the door's greeting.
constexpr int kGreetingWaitMs = 3000;
// How often a connection that the console's full queue refused is tried again.
constexpr int kConnectRetryMs = 20;
constexpr const char* kBusy = "console busy (its queue of new doors stayed full for 3 s)";
constexpr const char* kStopped = "console stopped (no greeting within 3 s)";
// How long the greeting may wait for room (a console that takes nothing is none).
constexpr int kGreetingSendMs = 3000;
constexpr char kHex[] = "0123456789ABCDEF";

// The greeting, written as the line and the screen write: what the socket does not take
// waits for room, and a console that takes nothing of it for kGreetingSendMs is none.
bool SendAll(int fd, std::string bytes) {
  PendingProgress progress;
  for (;;) {
    const WriteStep step = WritePending(bytes, progress, fd, SysSendNow, EventNowMs(), kGreetingSendMs);
    if (step != WriteStep::Waiting) return step == WriteStep::Done;
    if (PendingStalled(bytes, progress, EventNowMs())) return false;
    EventWaitFor(fd, POLLOUT, progress.stallAt);
  }
}

// Takes the frames in `bytes`; the keys of key frames are held. False when the stream
// breaks the protocol.
bool TakeFrames(std::string_view bytes) {
  while (!bytes.empty()) {
    char type = 0;
    const FrameStep step = FrameDecode(state.frames, bytes, type);
    if (step == FrameStep::Broken) return false;
    if (step == FrameStep::Frame && type == kFrameKeys) state.keys += state.frames.payload;
  }
  return true;
}

// The door's greeting and its first event (process id and node), then the wait for
// the console's greeting. False with the reason in `why`.
bool Greet(int fd, std::string& why) {
  const char* node = std::getenv("DOOR_NODE");
  std::string door = "door";
  door += kFieldSeparator;
  door += std::to_string(Sys().getpid());
  door += kFieldSeparator;
  door += node != nullptr ? node : "";
  std::string greeting = DoorHello();
  FrameAppend(greeting, kFrameEvent, door);
  if (!SendAll(fd, greeting)) {
    why = kClosed;
    return false;
  }
  const long long deadline = EventNowMs() + kGreetingWaitMs;
  while (true) {
    char bytes[256];
    const ssize_t got = Sys().recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
      why = kClosed;
      return false;
    }
    if (got > 0) {
      std::string_view rest(bytes, static_cast<std::size_t>(got));
      char type = 0;
      const FrameStep step = FrameDecode(state.frames, rest, type);
      if (step == FrameStep::Broken) {
        why = "console speaks no console protocol";
        return false;
      }
      if (step == FrameStep::Frame) {
        const int version = HelloVersion(state.frames.payload, false);
        if (version < kLinkOldest || version > kLinkVersion) {
          why = "console speaks protocol " + std::to_string(version) + ", the door " + std::to_string(kLinkOldest) +
                " to " + std::to_string(kLinkVersion);
          return false;
        }
        state.version = version;
        // Keys may follow the greeting at once.
        if (!TakeFrames(rest)) {
          why = "console sent a broken frame";
          return false;
        }
        return true;
      }
      continue;
    }
    if (EventNowMs() >= deadline) {
      why = kStopped;
      return false;
    }
    EventWaitFor(fd, POLLIN, deadline);
  }
}

// Appends `bytes` to `out` in frames of `type` (a chat frame's payload begins with
// `side`): the last frame grows while none of it has left (`sent` bytes of `out` have)
// and it is of the same type and side; else a new one begins.
void AppendGrowing(std::string& out, std::size_t sent, char type, char side, std::string_view bytes) {
  while (!bytes.empty()) {
    const bool open = state.frameAt != std::string::npos && state.frameAt >= sent &&
                      state.frameAt + kFrameHeader + state.frameLength == out.size() && state.frameLength < kFrameMax &&
                      state.frameType == type && state.frameSide == side;
    if (!open) {
      state.frameAt = out.size();
      state.frameLength = 0;
      state.frameType = type;
      state.frameSide = side;
      out += type;
      out += "0000";
      if (side != 0) {
        out += side;
        state.frameLength = 1;
      }
    }
    const std::size_t room = static_cast<std::size_t>(kFrameMax - state.frameLength);
    const std::size_t take = bytes.size() < room ? bytes.size() : room;
    out.append(bytes.substr(0, take));
    state.frameLength += static_cast<int>(take);
    bytes.remove_prefix(take);
    for (int digit = 0; digit < 4; ++digit) {
      out[state.frameAt + 1 + static_cast<std::size_t>(digit)] = kHex[(state.frameLength >> (12 - 4 * digit)) & 0xF];
    }
  }
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool ConsoleSocketUserAllowed(uid_t peer, uid_t own, std::string_view allowList) {
  if (peer == own) return true;
  const std::string peerName = UserNameOf(peer);
  if (peerName.empty()) return false;
  while (!allowList.empty()) {
    const std::size_t cut = allowList.find(',');
    if (Trimmed(allowList.substr(0, cut)) == peerName) return true;
    if (cut == std::string_view::npos) break;
    allowList.remove_prefix(cut + 1);
  }
  return false;
}

int ConsoleSocketAttach(std::string_view path, std::string_view allowList, std::string& why) {
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    why = path.empty() ? "no socket path" : "socket path too long";
    return -1;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  // Without waiting in the kernel: a console whose queue is full (EAGAIN) is asked
  // again while the event loop goes on, until the greeting time is up.
  const long long deadline = EventNowMs() + kGreetingWaitMs;
  int fd = -1;
  while (fd < 0) {
    fd = Sys().socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      why = std::strerror(errno);
      return -1;
    }
    if (Sys().connect(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address) == 0) break;
    const int error = errno;
    Sys().close(fd);
    fd = -1;
    if (error != EAGAIN) {
      why = std::strerror(error);
      return -1;
    }
    const long long now = EventNowMs();
    if (now >= deadline) {
      why = kBusy;
      return -1;
    }
    EventWait(now + kConnectRetryMs < deadline ? now + kConnectRetryMs : deadline);
  }
  pid_t peerPid = 0;
  uid_t peerUid = 0;
  if (!PeerOfSocket(fd, peerPid, peerUid, Sys().getsockopt)) {
    why = std::strerror(errno);
    Sys().close(fd);
    return -1;
  }
  if (!ConsoleSocketUserAllowed(peerUid, Sys().getuid(), allowList)) {
    why = "console of user " + UserLabel(peerUid) + " refused";
    Sys().close(fd);
    return -1;
  }
  state = State{};
  FrameDecodeStart(state.frames, "K");
  if (!Greet(fd, why)) {
    Sys().close(fd);
    return -1;
  }
  return fd;
}

void ConsoleSocketAppendOutput(std::string& out, std::size_t sent, std::string_view bytes) {
  AppendGrowing(out, sent, kFrameOutput, 0, bytes);
}

bool ConsoleSocketTellsChat() { return state.version >= kLinkChatVersion; }

void ConsoleSocketAppendChat(std::string& out, std::size_t sent, bool sysop, std::string_view text) {
  if (!ConsoleSocketTellsChat()) return;
  const char side = sysop ? kChatSysop : kChatCaller;
  if (text.empty()) {
    FrameAppend(out, kFrameChat, std::string_view(&side, 1));
    state.frameAt = std::string::npos;
    return;
  }
  AppendGrowing(out, sent, kFrameChat, side, text);
}

void ConsoleSocketAppendEvent(std::string& out, std::string_view payload) {
  FrameAppend(out, kFrameEvent, payload);
  state.frameAt = std::string::npos;
}

int ConsoleSocketReadKeys(int fd, std::uint8_t* keys, int room) {
  if (state.keys.empty()) {
    char bytes[256];
    const ssize_t got = Sys().recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    if (got <= 0 || !TakeFrames(std::string_view(bytes, static_cast<std::size_t>(got)))) return -1;
  }
  const int n = static_cast<int>(state.keys.size()) < room ? static_cast<int>(state.keys.size()) : room;
  std::memcpy(keys, state.keys.data(), static_cast<std::size_t>(n));
  state.keys.erase(0, static_cast<std::size_t>(n));
  return n;
}

bool ConsoleSocketKeysHeld() { return !state.keys.empty(); }
