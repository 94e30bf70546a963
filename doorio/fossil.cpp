#include "doorio/fossil.h"

#include "doorio/door_console.h"
#include "doorio/key_codes.h"
#include "doorio/lean_output.h"
#include "doorio/number_text.h"
#include "platform/platform.h"
#include "platform/runtime.h"

namespace {

struct State {
  // One block for every driver call: registers a call does not name keep what the
  // driver returned last time.
  Registers regs;
  std::uint8_t portNumber = 0;
  bool carrierAtStart = false;
  bool lean = false;  // the line asked for lean output: it goes through the filter
  bool leanChat = false;  // in the chat: the filter holds while the caller's keys wait
  LeanState leanState;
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

void Drain(const char* bytes, int count, void*) { SendRaw(bytes, static_cast<std::uint16_t>(count)); }

void SendLean(std::uint8_t byte, bool screenFile) {
  LeanOut out;
  out.drain = Drain;
  LeanByte(state.leanState, byte, screenFile, out);
  if (out.length > 0) SendRaw(out.bytes, static_cast<std::uint16_t>(out.length));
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
  LeanReset(state.leanState);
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
  for (std::uint16_t i = 0; i < count; ++i) {
    LeanOut out;
    out.drain = Drain;
    LeanByte(state.leanState, bytes[i], false, out);
    if (length + out.length > static_cast<int>(sizeof block)) {
      SendRaw(block, static_cast<std::uint16_t>(length));
      length = 0;
    }
    for (int k = 0; k < out.length; ++k) block[length++] = out.bytes[k];
  }
  if (length > 0) SendRaw(block, static_cast<std::uint16_t>(length));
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
  if (out.length > 0) SendRaw(out.bytes, static_cast<std::uint16_t>(out.length));
}

void FossilLeanChat(bool chat) {
  state.leanChat = chat;
  if (!chat) FossilPlaceCursor();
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
