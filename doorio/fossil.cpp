#include "doorio/fossil.h"

#include "doorio/door_console.h"
#include "doorio/key_codes.h"
#include "doorio/lean_output.h"
#include "doorio/number_text.h"
#include "platform/platform.h"
#include "platform/runtime.h"

namespace {

constexpr int kReplyMax = 8192;

struct State {
  // One block for every driver call: registers a call does not name keep what the
  // driver returned last time.
  Registers regs;
  std::uint8_t portNumber = 0;
  bool carrierAtStart = false;
  bool lean = false;  // the line asked for lean output: it goes through the filter
  bool margins = false;  // the caller's terminal scrolls within margins: in the chat the
                         // filter always holds, so that a pane's scroll is seen whole
  bool leanChat = false;  // in the chat: the filter holds while the caller's keys wait
  LeanState leanState;
  // In the chat, one reply (what the door sends until it waits) is kept both as the
  // filter made it and as the full stream, and the shorter one goes out.
  char leanReply[kReplyMax] = {};
  int leanLength = 0;
  char fullReply[kReplyMax] = {};
  long fullLength = 0;      // the whole reply's, also beyond what is kept
  bool replyOpen = false;   // a reply is being kept
  bool leanGone = false;    // part of the filter's reply went out already: no choice
  bool fullFits = false;    // the terminal had the full stream's colour when it began
};
State state;

void CallDriver(std::uint8_t function) {
  state.regs.SetAh(function);
  Intr(kIntFossil, state.regs);
}

void CallForPort(std::uint8_t function) {
  state.regs.dx = state.portNumber;
  CallDriver(function);
}

// 8 data bits, no parity, 1 stop bit, with the speed code in bits 7-5; 0 when the
// speed is not one the door allows.
std::uint8_t SpeedParameter(std::uint16_t speed) {
  switch (speed) {
    case 38400: return 0x23;
    case 19200: return 0x03;
    case 9600: return 0xE3;
    default: return 0;
  }
}

std::uint8_t ReceiveFromDriver() {
  CallForPort(kFossilReceiveChar);
  return state.regs.al();
}

void SendRaw(const void* address, std::uint16_t count) {
  state.regs.cx = count;
  state.regs.esdi = address;
  CallForPort(kFossilSendBlock);
}

// A reply begins: kept when `keep`. The full stream can stand in for the filter's bytes
// only when the terminal has its colour (the cursor is in place after every reply).
void OpenReply(bool keep) {
  state.replyOpen = keep;
  state.fullFits = LeanColorInPlace(state.leanState);
}

// The filter's bytes: kept with the reply in the chat, or sent.
void KeepLean(const char* bytes, int count) {
  if (!state.replyOpen) {
    if (count > 0) SendRaw(bytes, static_cast<std::uint16_t>(count));
    return;
  }
  if (state.leanLength + count > kReplyMax) {
    // A reply this long is a screen's: the filter's part goes out as it is.
    SendRaw(state.leanReply, static_cast<std::uint16_t>(state.leanLength));
    state.leanLength = 0;
    state.leanGone = true;
  }
  if (count > kReplyMax) {
    SendRaw(bytes, static_cast<std::uint16_t>(count));
    return;
  }
  for (int i = 0; i < count; ++i) state.leanReply[state.leanLength++] = bytes[i];
}

void KeepFull(const std::uint8_t* bytes, int count) {
  if (!state.replyOpen) return;
  for (int i = 0; i < count; ++i) {
    if (state.fullLength < kReplyMax) state.fullReply[state.fullLength] = static_cast<char>(bytes[i]);
    ++state.fullLength;
  }
}

// The reply ends (the door waits): the full stream goes out instead of the filter's
// bytes when it is shorter, and the filter then knows the terminal as the full stream
// leaves it.
void EndReply() {
  if (!state.replyOpen) return;
  if (state.fullFits && !state.leanGone && state.fullLength <= kReplyMax && state.fullLength < state.leanLength) {
    SendRaw(state.fullReply, static_cast<std::uint16_t>(state.fullLength));
    LeanFullStreamSent(state.leanState);
  } else if (state.leanLength > 0) {
    SendRaw(state.leanReply, static_cast<std::uint16_t>(state.leanLength));
  }
  state.leanLength = 0;
  state.fullLength = 0;
  state.leanGone = false;
  OpenReply(state.leanChat);
}

// In the chat with margins, every reply is held until the door waits.
void HoldReply() {
  if (state.leanChat && state.margins) LeanHold(state.leanState);
}

void Drain(const char* bytes, int count, void*) { KeepLean(bytes, count); }

void SendLean(std::uint8_t byte, bool screenFile) {
  KeepFull(&byte, 1);
  LeanOut out;
  out.drain = Drain;
  LeanByte(state.leanState, byte, screenFile, out);
  KeepLean(out.bytes, out.length);
}

[[noreturn]] void CarrierLost() {
  constexpr std::string_view kFrame = " ************************************ ";
  CrtWriteLn();
  TextColor(4);
  CrtWriteLn(kFrame);
  CrtWriteLn(" *  CARRIER LOST !!!!!!!!!!!!!!!!!! * ");
  CrtWriteLn(kFrame);
  EndProgram(0);
}

}  // namespace

bool FossilInit(std::uint16_t port, std::uint16_t speed) {
  if (port >= 16) {
    const Text line = "Falscher COM angegeben (COM =" +
                      NumberToText(static_cast<std::int16_t>(port + 1)) + ")";
    CrtWriteLn(line.View());
    EndProgram(0);
  }
  const std::uint8_t parameter = SpeedParameter(speed);
  if (parameter == 0) {
    const Text line = "Unzul\x84ssige Baudzahl (Baud =" + LongToText(speed) + ")";
    CrtWriteLn(line.View());
    EndProgram(0);
  }

  state.regs.dx = port;
  state.regs.bx = 0;  // no break-flag address for the driver
  CallDriver(kFossilInit);
  // The sysop ended the wait for a caller: the door ends, saying nothing of the line.
  if (LineWaitEnded()) EndProgram(0);
  if (state.regs.ax != kFossilSignature) {
    state.carrierAtStart = false;
    return false;
  }

  state.portNumber = static_cast<std::uint8_t>(port);
  state.regs.SetAl(parameter);
  CallForPort(kFossilSetFormat);
  state.carrierAtStart = FossilCarrierPresent();
  state.lean = LineLeanOutput();
  state.margins = LineScrollMargins();
  LeanReset(state.leanState, state.margins, LineSideMargins());
  return true;
}

void FossilSendChar(std::uint8_t character) {
  if (state.lean) {
    SendLean(character, false);
    return;
  }
  state.regs.SetAl(character);
  CallForPort(kFossilSendChar);
}

void FossilSendScreenFileChar(std::uint8_t character) {
  if (state.lean) {
    SendLean(character, true);
    return;
  }
  FossilSendChar(character);
}

void FossilSendBlock(const void* address, std::uint16_t count) {
  if (!state.lean) {
    SendRaw(address, count);
    return;
  }
  // One block for the line, as the door handed one.
  char block[512];
  int length = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(address);
  KeepFull(bytes, count);
  for (std::uint16_t i = 0; i < count; ++i) {
    LeanOut out;
    out.drain = Drain;
    LeanByte(state.leanState, bytes[i], false, out);
    if (length + out.length > static_cast<int>(sizeof block)) {
      KeepLean(block, length);
      length = 0;
    }
    for (int k = 0; k < out.length; ++k) block[length++] = out.bytes[k];
  }
  KeepLean(block, length);
}

void FossilPlaceCursor() {
  if (!state.lean) return;
  // More of the caller's keys wait (a paste): their echoes go out together, as the
  // screen stands once they are taken.
  if (state.leanChat && FossilCharWaiting()) {
    LeanHold(state.leanState);
    return;
  }
  LeanOut out;
  out.drain = Drain;
  LeanPlaceCursor(state.leanState, out);
  KeepLean(out.bytes, out.length);
  EndReply();
  HoldReply();
}

void FossilLeanChat(bool chat) {
  state.leanChat = chat;
  if (chat) {
    OpenReply(state.lean);
    HoldReply();
    return;
  }
  FossilPlaceCursor();
}

std::uint8_t FossilReceiveChar() {
  // Stays kNoKey only if the carrier flickers between the tests.
  std::uint8_t result = kNoKey;
  if (FossilCarrierPresent() && state.carrierAtStart) result = ReceiveFromDriver();
  if (!FossilCarrierPresent() && state.carrierAtStart) CarrierLost();
  if (!FossilCarrierPresent()) {
    if (!state.carrierAtStart) result = DoorConsoleReadKey();
  } else if (!state.carrierAtStart) {
    // A carrier that came up after the start (a local call with a modem result text,
    // say): take the waiting character from the driver. Leaving it there would keep
    // FossilCharWaiting true for ever, and the chat loop would draw an endless stream
    // of made-up characters; this way each result stands for one real arrival.
    result = ReceiveFromDriver();
  }
  return result;
}

std::uint16_t FossilStatus() {
  CallForPort(kFossilStatus);
  return state.regs.ax;
}

bool FossilCarrierPresent() { return (FossilStatus() & kFossilCarrier) != 0; }

bool FossilCharWaiting() { return (FossilStatus() & kFossilDataReady) != 0; }

bool CarrierAtStart() { return state.carrierAtStart; }


void ResetFossil() { state = State{}; }
