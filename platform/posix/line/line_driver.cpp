#include "platform/posix/line/line_driver.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/core/event_loop.h"
#include "platform/posix/files/files.h"
#include "platform/posix/line/cooked_input.h"
#include "platform/posix/line/line_codec.h"
#include "platform/posix/line/line_open.h"
#include "platform/posix/line/line_setting.h"
#include "platform/posix/line/line_settle.h"
#include "platform/posix/core/notice.h"
#include "platform/posix/core/system_calls.h"
#include "terminal/key_decode.h"
#include "terminal/pending_output.h"
#include "terminal/raw_mode.h"

namespace {

constexpr std::size_t kTransmitSize = 4096;
constexpr std::size_t kReceiveSize = 8192;
constexpr std::size_t kReadChunk = 4096;
constexpr std::size_t kNoCarrierLength = sizeof kFossilNoCarrierText - 1;
// Room kept free in the receive buffer: decoding lengthens a read by up to two bytes (a
// UTF-8 byte and an ESC held from the read before), and the hang-up text must always fit.
constexpr std::size_t kReceiveReserve = kNoCarrierLength + 8;
// Output waiting for the line beyond this stops the reading of the caller's bytes until
// the line takes some: a caller who sends without reading what comes back cannot make
// the door hold ever more of it.
constexpr std::size_t kPendingMost = 65536;


struct State {
  LineSetting setting;
  bool loaded = false;  // FOSSIL names a driver
  bool up = false;      // function 04h brought the line up
  bool waitEnded = false;  // function 04h's wait for a caller was ended at the keyboard
  int fd = -1;          // the line, once up (its input on the stdio line)
  int outFd = -1;       // where the line's output goes: fd, or standard output
  int writeFd = -1;     // outFd for writing without blocking (itself or a reopened one)
  bool socket = false;
  bool outSocket = false;
  bool hungUp = false;
  // The telnet offer of function 04h waits for the door's first output, so that the
  // call begins with one write; nothing else is held back by it.
  bool offerHeld = false;
  long long escapeDeadline = 0;  // a lone ESC of the keys option is the Esc key then
  SavedModes modes[2];   // the terminals of the line as found, for the end
  char transmit[kTransmitSize] = {};
  std::size_t transmitCount = 0;
  PendingProgress wire;  // how far the line took the pending wire bytes; at the stall
                         // moment the caller is lost
  long long lastWriteMs = 0;  // when output last went to the line
  char receive[kReceiveSize] = {};  // a ring of decoded bytes for the door
  std::size_t receiveHead = 0;
  std::size_t receiveCount = 0;
};
State state;

EventSource& Source() { return EventSourceAt(kEventLine); }

bool ReceiveRoomLeft() { return kReceiveSize - state.receiveCount > kReceiveReserve; }

// The caller's bytes are read while the receive buffer has room and the line takes
// what goes out (flow control both ways).
bool ReadingAllowed() {
  return ReceiveRoomLeft() && LineCodecPendingWire().size() - state.wire.sent <= kPendingMost;
}

void UpdatePause() { Source().paused = !ReadingAllowed(); }

void PushReceived(const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count && state.receiveCount < kReceiveSize; ++i) {
    state.receive[(state.receiveHead + state.receiveCount++) % kReceiveSize] = bytes[i];
  }
  // A full buffer stops the reading until the door has taken some: flow control.
  UpdatePause();
}

std::uint8_t PopReceived() {
  const auto byte = static_cast<std::uint8_t>(state.receive[state.receiveHead]);
  state.receiveHead = (state.receiveHead + 1) % kReceiveSize;
  --state.receiveCount;
  UpdatePause();
  return byte;
}

// The caller is gone: the carrier drops and, as from a modem, its result text arrives
// once. What was waiting to be sent is lost with the line.
void HangUp() {
  if (state.hungUp) return;
  state.hungUp = true;
  state.transmitCount = 0;
  DropPending(LineCodecPendingWire(), state.wire);
  // An ESC the caller pressed last still counts, before the modem's text.
  if (LineCodecHolding()) {
    std::string decoded;
    LineCodecExpire(decoded);
    PushReceived(decoded.data(), decoded.size());
  }
  PushReceived(kFossilNoCarrierText, kNoCarrierLength);
  EventSource& source = Source();
  source.input = source.output = false;
  source.deadline = state.escapeDeadline = 0;
}

// The source's deadline: the earlier of the output stall and the ESC wait.
void SetDeadline() {
  long long next = state.wire.stallAt;
  if (state.escapeDeadline != 0 && (next == 0 || state.escapeDeadline < next)) next = state.escapeDeadline;
  Source().deadline = next;
}

void OnDeadline() {
  const long long now = EventNowMs();
  if (state.escapeDeadline != 0 && state.escapeDeadline <= now) {
    state.escapeDeadline = 0;
    std::string decoded;
    LineCodecExpire(decoded);
    PushReceived(decoded.data(), decoded.size());
  }
  if (PendingStalled(LineCodecPendingWire(), state.wire, now)) {
    HangUp();
    return;
  }
  SetDeadline();
}

bool Active() { return state.up && !state.hungUp; }

// Writes what the line takes now of the pending wire bytes, never waiting. What is left
// waits for room; a line that takes nothing for kLineStallMs has lost its caller.
void WriteSome() {
  if (!Active()) return;
  const int fd = state.outSocket ? state.outFd : state.writeFd;
  const long long now = EventNowMs();
  if (LineCodecPendingWire().size() > state.wire.sent) state.lastWriteMs = now;
  const WriteStep step = WritePending(LineCodecPendingWire(), state.wire, fd, state.outSocket ? SysSendNow : SysWriteNow,
                                      now, kLineStallMs);
  if (step == WriteStep::Gone) {
    HangUp();
    return;
  }
  Source().output = step == WriteStep::Waiting;
  SetDeadline();
  UpdatePause();
}

// The transmit buffer goes into the pending wire bytes, as one burst with what is
// already there.
void EncodeTransmit() {
  if (state.transmitCount == 0) return;
  LineCodecEncode(state.transmit, state.transmitCount);
  state.transmitCount = 0;
}

// One read of what the line has: bytes, or the end, which is a hang-up. A full receive
// buffer reads nothing.
void ReadOnce() {
  if (!Active()) return;
  if (!ReadingAllowed()) {
    Source().paused = true;
    return;
  }
  const std::size_t room = kReceiveSize - state.receiveCount - kReceiveReserve;
  char wire[kReadChunk];
  const std::size_t want = std::min(kReadChunk, room);
  const ssize_t got =
      state.socket ? Sys().recv(state.fd, wire, want, MSG_DONTWAIT) : Sys().read(state.fd, wire, want);
  const std::size_t before = LineCodecPendingWire().size();
  if (got > 0) {
    const std::size_t typed = CookedInputUndo(wire, static_cast<std::size_t>(got));
    std::string decoded;
    LineCodecDecode(wire, typed, decoded);
    PushReceived(decoded.data(), decoded.size());
    // A lone ESC waits a moment for the rest of a key sequence, as on the sysop's side.
    state.escapeDeadline = LineCodecHolding() ? EventNowMs() + kKeyEscapeWaitMs : 0;
    SetDeadline();
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    HangUp();
    return;
  }
  // Telnet answers to the caller's negotiation go out at once; the door's own output
  // waits for its flush.
  if (LineCodecPendingWire().size() > before || (!EventGathersOutput() && !LineCodecPendingWire().empty())) {
    state.offerHeld = false;
    WriteSome();
  }
}

void OnReady(short revents) {
  if ((revents & POLLNVAL) != 0) {
    HangUp();
    return;
  }
  if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) ReadOnce();
  if ((revents & POLLOUT) != 0 && Active()) WriteSome();
}

bool OnWaiting() { return state.receiveCount > 0; }

bool IsSocket(int fd) {
  struct stat info {};
  return Sys().fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

bool Handed(LineKind kind) {
  return kind == LineKind::Telnet || kind == LineKind::Raw || kind == LineKind::Stdio;
}

bool IsOpenDescriptor(int fd) {
  if (Sys().fcntl(fd, F_GETFL, 0) >= 0) return true;
  PlatformNotice("line: descriptor %d is not open", fd);
  return false;
}

// A terminal handed over as the line turns raw for the run; its modes are put back at
// the end. A serial device keeps its modes for the end as it was opened.
void TakeTerminal(SavedModes& slot, int fd) {
  if (slot.fd >= 0) return;  // taken already: the modes as found stay
  if (state.setting.kind == LineKind::Serial) {
    SaveModes(fd, slot);
  } else if (Handed(state.setting.kind) && Sys().isatty(fd) && SaveModes(fd, slot)) {
    LineMakeRaw(fd);
    // What the caller typed while it was cooked: a plain line's keys as typed.
    const bool plain = state.setting.kind == LineKind::Raw || state.setting.kind == LineKind::Stdio;
    if (plain && fd == state.fd) CookedInputStart(fd, slot.modes);
  }
}

// Function 04h: brings the line up the first time; nothing is opened before.
bool BringUp() {
  if (state.up) return true;
  int fd = -1;
  int outFd = -1;
  switch (state.setting.kind) {
    case LineKind::Telnet:
    case LineKind::Raw:
      fd = state.setting.fd;
      if (!IsOpenDescriptor(fd)) return false;
      break;
    case LineKind::Stdio:
      if (!IsOpenDescriptor(STDIN_FILENO) || !IsOpenDescriptor(STDOUT_FILENO)) return false;
      fd = STDIN_FILENO;
      outFd = STDOUT_FILENO;
      break;
    case LineKind::Listen:
      fd = LineAcceptCaller(state.setting.host, state.setting.port);
      state.waitEnded = fd == kLineWaitEnded;
      break;
    case LineKind::Connect:
      fd = LineConnect(state.setting.host, state.setting.port);
      break;
    case LineKind::Serial:
      fd = LineOpenSerial(state.setting.device);
      break;
    case LineKind::None:
      break;
  }
  if (fd < 0) return false;
  state.fd = fd;
  state.outFd = outFd < 0 ? fd : outFd;
  state.socket = IsSocket(fd);
  state.outSocket = IsSocket(state.outFd);
  state.writeFd = state.outSocket ? state.outFd : WriterWithoutWaiting(state.outFd);
  for (const int end : {state.fd, state.outFd}) {
    if (!IsSocket(end)) continue;
    // Each burst leaves at once: no wait for the caller's acknowledgement (TCP only).
    const int on = 1;
    Sys().setsockopt(end, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  TakeTerminal(state.modes[0], state.fd);
  if (!SameFile(state.outFd, state.fd)) TakeTerminal(state.modes[1], state.outFd);
  // A plain line that is no terminal: what waits on it already was typed before the door.
  const bool plain = state.setting.kind == LineKind::Raw || state.setting.kind == LineKind::Stdio;
  if (plain && state.modes[0].fd < 0) CookedInputWaiting(state.fd);
  state.up = true;
  EventSource& source = Source();
  source.fd = fd;
  source.outFd = state.writeFd != fd ? state.writeFd : -1;
  source.input = true;
  source.ready = OnReady;
  source.expired = OnDeadline;
  source.flush = LineDriverFlush;
  source.waiting = OnWaiting;
  LineCodecOptions codec;
  codec.telnet = state.setting.telnet || state.setting.kind == LineKind::Telnet ||
                 state.setting.kind == LineKind::Listen;
  codec.decodeUtf8 = state.setting.utf8 || state.setting.utf8Input;
  codec.encodeUtf8 = state.setting.utf8;
  codec.cp437Fallback = state.setting.utf8Input && !state.setting.utf8;
  codec.keys = state.setting.keys;
  LineCodecStart(codec);
  state.offerHeld = EventGathersOutput() && !LineCodecPendingWire().empty();
  if (!EventGathersOutput()) WriteSome();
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
  if (state.transmitCount == kTransmitSize) EncodeTransmit();
  state.transmit[state.transmitCount++] = static_cast<char>(character);
}

std::uint16_t SendBlock(const char* bytes, std::uint16_t count) {
  std::size_t left = count;
  while (left > 0 && Active()) {
    if (state.transmitCount == kTransmitSize) EncodeTransmit();
    const std::size_t part = std::min(left, kTransmitSize - state.transmitCount);
    std::memcpy(state.transmit + state.transmitCount, bytes, part);
    state.transmitCount += part;
    bytes += part;
    left -= part;
  }
  return count;
}

// Function 02h: the next byte, waiting for one while the line is up. After the
// hang-up text is taken there is nothing more: 0.
std::uint16_t ReceiveChar() {
  while (state.receiveCount == 0 && Active()) EventWait(-1);
  return state.receiveCount == 0 ? 0 : PopReceived();
}

std::uint16_t Status() {
  if (state.receiveCount == 0) EventAskKernel();
  std::uint16_t status = kFossilStatusAlways | kFossilTransmitEmpty;
  if (CarrierPresent()) status |= kFossilCarrier;
  if (state.receiveCount > 0) status |= kFossilDataReady;
  return status;
}

bool Serves(std::uint16_t port) {
  return state.loaded && port >= state.setting.firstPort && port <= state.setting.lastPort;
}

// The descriptor the setting names or the driver holds (telnet:FD, raw:FD, standard
// input for stdio, an accepted or connected caller, a serial device), -1 when there is
// none: the line slot names it, so that the terminal never writes to it.
int Descriptor() {
  if (state.up) return state.fd;
  if (state.setting.kind == LineKind::Stdio) return STDIN_FILENO;
  return Handed(state.setting.kind) ? state.setting.fd : -1;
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
  const char* ungathered = std::getenv("DOOR_LINE_UNGATHERED");
  // DOOR_LINE_UNGATHERED: the door's writes as before gathering, for the tests and the
  // benchmark that compare the two.
  EventGatherOutput(ungathered == nullptr || ungathered[0] == '\0');
  // A handed descriptor (stdio's two) is the line's from the start: the terminal and
  // the notices keep off it.
  Source().fd = Descriptor();
  if (state.setting.kind == LineKind::Stdio) Source().outFd = STDOUT_FILENO;
}

void LineDriverUnload() {
  LineDriverRestore();
  if (state.writeFd >= 0 && state.writeFd != state.fd && state.writeFd != state.outFd) {
    Sys().close(state.writeFd);
  }
  // Standard input and output stay open: they are the process's own.
  if (state.up && state.fd >= 0 && state.setting.kind != LineKind::Stdio) Sys().close(state.fd);
  LineCodecReset();
  CookedInputReset();
  state = State{};
  Source() = EventSource{};
}

void LineDriverRestore() {
  for (const SavedModes& slot : state.modes) PutBackModes(slot);
}

bool LineDriverLoaded() { return state.loaded; }

bool LineDriverHangUp() {
  if (!state.up) return false;
  HangUp();
  return true;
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

bool LineLeanOutput() {
  return state.loaded && (state.setting.lean || state.setting.margins || state.setting.sideMargins);
}

bool LineScrollMargins() { return state.loaded && (state.setting.margins || state.setting.sideMargins); }

bool LineSideMargins() { return state.loaded && state.setting.sideMargins; }

bool LineWaitEnded() { return state.waitEnded; }

void LineDriverFlush() {
  if (!Active()) return;
  if (state.offerHeld && state.transmitCount == 0 && !EventDraining()) return;
  state.offerHeld = false;
  EncodeTransmit();
  if (!LineCodecPendingWire().empty()) WriteSome();
}

void LineDriverSettle() {
  if (Active()) LineSettle(state.outFd, state.lastWriteMs, kLineSettleMs);
}
