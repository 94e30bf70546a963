// The seam's console, speaker and software interrupts on Linux: the sysop's screen and
// keys through the terminal module, the tone on a virtual console's speaker (else one
// bell), int 14h to the line driver, int 2Fh as a short wait for input, int 10h's
// cursor shape. State: whether a tone is on, and how long the keyboard has been idle.

#include <poll.h>

#include "platform/platform.h"
#include "platform/posix/line_driver.h"
#include "platform/posix/notice.h"
#include "platform/posix/terminal.h"

namespace {

struct State {
  bool toneOn = false;
  int idleChecks = 0;  // ConsoleKeyPressed answers of false since the last wait
};
State state;

// After this many empty key checks in a row the door is taken to wait in a loop
// without a pause; each further check then rests briefly.
constexpr int kBusyChecks = 100;
constexpr int kBusyRestMs = 2;
constexpr int kTimeSliceMs = 5;
constexpr int kPitClock = 1193180;

void FlushOutputs() {
  TerminalFlush();
  LineDriverFlush();
}

// Sleeps until the keyboard or the line has something, or `timeoutMs` pass.
void WaitForInput(int timeoutMs) {
  struct pollfd ready[2];
  int count = 0;
  const int keyFd = TerminalWaitFd();
  const int lineFd = LineDriverWaitFd();
  if (keyFd >= 0) ready[count++] = {keyFd, POLLIN, 0};
  if (lineFd >= 0) ready[count++] = {lineFd, POLLIN, 0};
  int n = poll(count > 0 ? ready : nullptr, static_cast<nfds_t>(count), timeoutMs);
  if (n > 0 && keyFd >= 0 && ready[0].revents != 0) TerminalPoll();
  LineDriverPoll();
}

// No keyboard and no line, and nothing left in either queue: no wait for input can ever
// end. The program ends as after a hang-up instead of idling for ever.
void EndWhenNothingCanArrive() {
  if (TerminalWaitFd() >= 0 || TerminalKeyWaiting()) return;
  if (LineDriverWaitFd() >= 0 || LineDriverDataWaiting()) return;
  PlatformNotice("no keyboard and no line left to wait for; ending");
  EndProgram(0);
}

}  // namespace

void ResetConsole() { state = State{}; }

int ConsoleOpen() { return kDosOk; }

int ConsoleWrite(const char* bytes, int count) {
  TerminalWrite(bytes, count);
  return kDosOk;
}

bool ConsoleKeyPressed() {
  if (!TerminalKeyWaiting()) TerminalPoll();
  if (TerminalKeyWaiting()) {
    state.idleChecks = 0;
    return true;
  }
  // A loop that only asks for keys is a wait as well: the output must be seen.
  FlushOutputs();
  if (++state.idleChecks > kBusyChecks && !LineDriverDataWaiting()) {
    WaitForInput(kBusyRestMs);
    return TerminalKeyWaiting();
  }
  return false;
}

std::uint8_t ConsoleReadKey() {
  state.idleChecks = 0;
  while (!TerminalKeyWaiting()) {
    FlushOutputs();
    TerminalPoll();
    if (TerminalKeyWaiting()) break;
    const int keyFd = TerminalWaitFd();
    if (keyFd < 0) {
      // Without a keyboard this wait can never end; nothing on the line ends it either.
      PlatformNotice("no local keyboard to wait for; ending");
      EndProgram(0);
    }
    struct pollfd ready = {keyFd, POLLIN, 0};
    poll(&ready, 1, -1);
  }
  return static_cast<std::uint8_t>(TerminalTakeKey());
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
      state.idleChecks = 0;
      FlushOutputs();
      if (TerminalKeyWaiting() || LineDriverDataWaiting()) {
        LineDriverPoll();
      } else {
        EndWhenNothingCanArrive();
        WaitForInput(kTimeSliceMs);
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
