// The FOSSIL driver behind int 14h: brings up the line that FOSSIL names at function
// 04h, buffers both directions as a FOSSIL does and turns a hang-up into a dropped
// carrier with the modem's "NO CARRIER". Owns the line's descriptor and both buffers;
// the byte transforms live in line_codec, the system calls that open lines in line_open.

#include "platform/posix/line_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/posix/line_codec.h"
#include "platform/posix/line_open.h"
#include "platform/posix/notice.h"
#include "platform/posix/line_setting.h"
#include "platform/posix/terminal.h"

namespace {

constexpr std::size_t kTransmitSize = 4096;
constexpr std::size_t kReceiveSize = 8192;
constexpr std::size_t kReadChunk = 4096;
constexpr std::size_t kNoCarrierLength = sizeof kFossilNoCarrierText - 1;

struct State {
  LineSetting setting;
  bool loaded = false;  // FOSSIL names a driver
  bool up = false;      // function 04h brought the line up
  int fd = -1;          // the line, once up
  bool socket = false;
  bool hungUp = false;
  char transmit[kTransmitSize] = {};
  std::size_t transmitCount = 0;
  char receive[kReceiveSize] = {};  // a ring of decoded bytes for the door
  std::size_t receiveHead = 0;
  std::size_t receiveCount = 0;
};
State state;

void PushReceived(const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count && state.receiveCount < kReceiveSize; ++i) {
    state.receive[(state.receiveHead + state.receiveCount++) % kReceiveSize] = bytes[i];
  }
}

std::uint8_t PopReceived() {
  const auto byte = static_cast<std::uint8_t>(state.receive[state.receiveHead]);
  state.receiveHead = (state.receiveHead + 1) % kReceiveSize;
  --state.receiveCount;
  return byte;
}

// The caller is gone: the carrier drops and, as from a modem, its result text arrives
// once. What was waiting to be sent is lost with the line.
void HangUp() {
  if (state.hungUp) return;
  state.hungUp = true;
  state.transmitCount = 0;
  LineCodecPendingWire().clear();
  PushReceived(kFossilNoCarrierText, kNoCarrierLength);
}

bool Active() { return state.up && !state.hungUp; }

// Waits until the line can take bytes (or has some, with POLLIN); false when the
// descriptor itself is gone.
bool WaitLine(short events) {
  pollfd line{state.fd, events, 0};
  while (poll(&line, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return (line.revents & POLLNVAL) == 0;
}

// Writes all of `bytes`, however the line splits them; a dead peer is a hang-up.
void WriteAll(const char* bytes, std::size_t count) {
  while (count > 0 && Active()) {
    const ssize_t written = state.socket
                                ? send(state.fd, bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL)
                                : write(state.fd, bytes, count);
    if (written > 0) {
      bytes += written;
      count -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitLine(POLLOUT)) HangUp();
    } else {
      HangUp();
    }
  }
}

void WritePendingWire() {
  std::string& wire = LineCodecPendingWire();
  if (wire.empty()) return;
  // WriteAll may hang up, which clears the pending bytes; write from a copy.
  const std::string bytes = std::move(wire);
  wire.clear();
  WriteAll(bytes.data(), bytes.size());
}

// One read of what the line has now: bytes, 0 at the end, -1 with errno.
ssize_t ReadNow(char* buffer, std::size_t size) {
  if (state.socket) return recv(state.fd, buffer, size, MSG_DONTWAIT);
  // A handed pipe or terminal may block; ask first.
  pollfd line{state.fd, POLLIN, 0};
  const int ready = poll(&line, 1, 0);
  if (ready < 0) return -1;
  if (ready == 0) {
    errno = EAGAIN;
    return -1;
  }
  if (line.revents & POLLNVAL) {
    errno = EBADF;
    return -1;
  }
  return read(state.fd, buffer, size);
}

bool IsSocket(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

// Function 04h: brings the line up the first time; nothing is opened before.
bool BringUp() {
  if (state.up) return true;
  int fd = -1;
  switch (state.setting.kind) {
    case LineKind::Telnet:
    case LineKind::Raw:
      fd = state.setting.fd;
      if (fcntl(fd, F_GETFL) < 0) {
        PlatformNotice("line: descriptor %d is not open", fd);
        return false;
      }
      break;
    case LineKind::Listen:
      fd = LineAcceptCaller(state.setting.host, state.setting.port);
      break;
    case LineKind::Serial:
      fd = LineOpenSerial(state.setting.device);
      break;
    case LineKind::None:
      break;
  }
  if (fd < 0) return false;
  state.fd = fd;
  state.socket = IsSocket(fd);
  state.up = true;
  const bool telnet =
      state.setting.kind == LineKind::Telnet || state.setting.kind == LineKind::Listen;
  LineCodecStart(telnet, state.setting.utf8);
  WritePendingWire();
  return true;
}

bool CarrierPresent() {
  if (!Active()) return false;
  // A device without modem lines (a pseudo-terminal) keeps its carrier until hang-up.
  return state.setting.kind != LineKind::Serial || LineSerialCarrier(state.fd) != 0;
}

void SetFormat(std::uint8_t parameter) {
  if (state.setting.kind != LineKind::Serial || !Active()) return;
  if (!LineSetSerialFormat(state.fd, parameter)) {
    PlatformNotice("line: cannot set %s: %s", state.setting.device.c_str(),
                 std::strerror(errno));
  }
}

void SendChar(std::uint8_t character) {
  if (!Active()) return;
  if (state.transmitCount == kTransmitSize) LineDriverFlush();
  state.transmit[state.transmitCount++] = static_cast<char>(character);
}

std::uint16_t SendBlock(const char* bytes, std::uint16_t count) {
  std::size_t left = count;
  while (left > 0 && Active()) {
    if (state.transmitCount == kTransmitSize) LineDriverFlush();
    const std::size_t part = std::min(left, kTransmitSize - state.transmitCount);
    std::memcpy(state.transmit + state.transmitCount, bytes, part);
    state.transmitCount += part;
    bytes += part;
    left -= part;
  }
  if (state.transmitCount == kTransmitSize) LineDriverFlush();
  return count;
}

// Function 02h: the next byte, waiting for one while the line is up. After the
// hang-up text is taken there is nothing more: 0.
std::uint16_t ReceiveChar() {
  LineDriverFlush();
  LineDriverPoll();
  while (state.receiveCount == 0 && Active()) {
    if (!WaitLine(POLLIN)) HangUp();
    LineDriverPoll();
  }
  return state.receiveCount == 0 ? 0 : PopReceived();
}

std::uint16_t Status() {
  LineDriverFlush();
  LineDriverPoll();
  std::uint16_t status = kFossilStatusAlways | kFossilTransmitEmpty;
  if (CarrierPresent()) status |= kFossilCarrier;
  if (state.receiveCount > 0) status |= kFossilDataReady;
  return status;
}

bool Serves(std::uint16_t port) {
  return state.loaded && port >= state.setting.firstPort && port <= state.setting.lastPort;
}

}  // namespace

void LineDriverLoad() {
  LineDriverUnload();
  const char* text = std::getenv("FOSSIL");
  std::string error;
  if (!ParseLineSetting(text == nullptr ? "" : text, state.setting, error)) {
    PlatformNotice("FOSSIL=%s: %s; no line driver loaded", text, error.c_str());
    return;
  }
  state.loaded = state.setting.kind != LineKind::None;
}

void LineDriverUnload() {
  if (state.up && state.fd >= 0) close(state.fd);
  LineCodecReset();
  state = State{};
}

void LineDriverInterrupt(Registers& regs) {
  if (!Serves(regs.dx)) {
    // No driver on this port: a status request finds no carrier and no data.
    if (regs.ah() == kFossilStatus) regs.ax = 0;
    return;
  }
  switch (regs.ah()) {
    case kFossilInit:
      if (BringUp()) regs.ax = kFossilSignature;
      break;
    case kFossilSetFormat:
      SetFormat(regs.al());
      break;
    case kFossilSendChar:
      SendChar(regs.al());
      break;
    case kFossilReceiveChar:
      if (state.up) regs.ax = ReceiveChar();
      break;
    case kFossilStatus:
      regs.ax = state.up ? Status() : 0;
      break;
    case kFossilSendBlock:
      if (state.up) regs.ax = SendBlock(static_cast<const char*>(regs.esdi), regs.cx);
      break;
    default:
      break;
  }
}

int LineDriverDescriptor() {
  if (state.up) return state.fd;
  const bool handed =
      state.setting.kind == LineKind::Telnet || state.setting.kind == LineKind::Raw;
  return handed ? state.setting.fd : -1;
}

int LineDriverWaitFd() { return Active() ? state.fd : -1; }

bool LineDriverDataWaiting() { return state.receiveCount > 0; }

void LineDriverPoll() {
  if (!Active()) return;
  char wire[kReadChunk];
  std::string decoded;
  for (;;) {
    // Decoding never lengthens what was read by more than a byte; keep room for the
    // hang-up text as well.
    const std::size_t room = kReceiveSize - state.receiveCount;
    if (room < kNoCarrierLength + 8) break;
    const ssize_t got = ReadNow(wire, std::min(kReadChunk, room - kNoCarrierLength - 8));
    if (got > 0) {
      decoded.clear();
      LineCodecDecode(wire, static_cast<std::size_t>(got), decoded);
      PushReceived(decoded.data(), decoded.size());
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      HangUp();
      break;
    }
  }
  // Telnet answers to the caller's negotiation go out at once.
  WritePendingWire();
}

void LineDriverFlush() {
  if (!Active()) return;
  if (state.transmitCount > 0) {
    // What the door wrote locally before these bytes reaches the sysop first.
    TerminalFlush();
    LineCodecEncode(state.transmit, state.transmitCount);
    state.transmitCount = 0;
  }
  WritePendingWire();
}
