// The seam's console, speaker and software interrupts of platform.h on Linux: the
// screen and keys through the terminal module, the tone on a virtual console's speaker
// (else one bell), int 14h to the line driver, int 2Fh as a sleep until input comes,
// int 10h's cursor shape. Every wait goes through the event loop. State: whether a tone
// is on, and whether the notice that no input can come has been given.

#include <string>

#include "console_link/console_frame.h"
#include "platform/platform.h"
#include "platform/posix/core/event_loop.h"
#include "platform/posix/line/line_driver.h"
#include "platform/posix/core/notice.h"
#include "platform/posix/terminal/terminal.h"

namespace {

struct State {
  bool toneOn = false;
  bool toldNoInput = false;  // the notice that no input can come has been given
};
State state;

constexpr int kPitClock = 1193180;

}  // namespace

void ResetConsole() { state = State{}; }

int ConsoleOpen() { return kDosOk; }

int ConsoleWrite(const char* bytes, int count) {
  TerminalWrite(bytes, count);
  return kDosOk;
}

bool ConsoleReportsWanted() { return TerminalReports(); }

void ConsoleReport(std::string_view event, std::string_view first, std::string_view second) {
  if (!TerminalReports()) return;
  std::string payload(event);
  for (std::string_view field : {first, second}) {
    payload += kFieldSeparator;
    payload += field;
  }
  TerminalReport(payload);
}

bool ConsoleKeyPressed() {
  if (TerminalKeyWaiting()) return true;
  EventAskKernel();
  return TerminalKeyWaiting();
}

std::uint8_t ConsoleReadKey() {
  while (!TerminalKeyWaiting()) {
    if (!ConsoleKeyCanArrive()) return 0;
    EventWait(-1);
  }
  return static_cast<std::uint8_t>(TerminalTakeKey());
}

bool ConsoleKeyCanArrive() {
  if (TerminalKeyWaiting() || TerminalWaitFd() >= 0) return true;
  if (!state.toldNoInput) PlatformNotice("no local keyboard to wait for");
  state.toldNoInput = true;
  return false;
}

bool InputCanArrive() {
  if (EventInputCanArrive()) return true;
  if (!state.toldNoInput) PlatformNotice("no keyboard and no line left to wait for");
  state.toldNoInput = true;
  return false;
}

void SoundOn(int hertz) {
  if (hertz <= 18) return;
  if (TerminalSpeaker(kPitClock / hertz)) {
    state.toneOn = true;
    return;
  }
  // No speaker of our own: one bell for each tone, and only on the local terminal.
  if (!state.toneOn) TerminalWriteRaw("\a");
  state.toneOn = true;
}

void SoundOff() {
  TerminalSpeaker(0);
  state.toneOn = false;
}

void Intr(int number, Registers& regs) {
  switch (number) {
    case kIntFossil:
      LineDriverInterrupt(regs);
      break;
    case kIntMultiplex:
      if (regs.ax != 0x1680) break;
      // Input already waiting: only what the kernel has besides it is taken in. With
      // nothing to wait for the call returns at once.
      if (EventInputWaiting()) {
        EventAskKernel();
      } else if (EventInputCanArrive()) {
        EventWait(-1);
      }
      regs.SetAl(0);  // the call is supported
      break;
    case kIntVideo:
      if (regs.ah() != 0x01) break;
      TerminalWriteRaw(regs.cx == 0xFFFF ? "\x1b[?25l" : "\x1b[?25h");
      break;
    default:
      break;
  }
}
