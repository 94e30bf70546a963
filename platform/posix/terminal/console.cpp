/*
 * Passes the door's screen output, call reports, key reads and tones on to the terminal module,
 * which holds the descriptors and the key queue. Key waits run through the event loop, and its
 * handlers fill that queue. Only the tone and notice flags are kept here.
 */
#include "platform/posix/terminal/console.h"

#include <string>

#include "console_link/console_frame.h"
#include "platform/platform.h"
#include "platform/posix/core/event_loop.h"
#include "platform/posix/core/notice.h"
#include "platform/posix/terminal/terminal.h"
#include "platform/posix/terminal/terminal_keys.h"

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

// Succeeds even with no local screen, since TerminalWrite then discards the bytes.
int ConsoleWrite(const char* bytes, int count) {
  TerminalWrite(bytes, count);
  return kDosOk;
}

bool ConsoleReportsWanted() { return TerminalReports(); }

void ConsoleReport(std::string_view event, std::string_view first, std::string_view second) {
  if (!TerminalReports()) return;
  std::string payload(event);
  // Empty fields keep their separator, so a payload has two separators beyond any inside its
  // fields.
  for (std::string_view field : {first, second}) {
    payload += kFieldSeparator;
    payload += field;
  }
  TerminalReport(payload);
}

void ConsoleReportChat(bool sysop, std::string_view text) { TerminalChat(sysop, text); }

bool ConsoleKeyPressed() {
  if (TerminalKeyWaiting()) return true;
  EventAskKernel();
  return TerminalKeyWaiting();
}

std::uint8_t ConsoleReadKey() {
  while (!TerminalKeyWaiting()) {
    // Asked again after each wait, because the keyboard may be lost during one; 0 then means no
    // key.
    if (!ConsoleKeyCanArrive()) return 0;
    EventWait(-1);
  }
  return static_cast<std::uint8_t>(TerminalTakeKey());
}

bool ConsoleKeyCanArrive() {
  if (TerminalKeyWaiting() || TerminalWaitFd() >= 0) return true;
  if (!state.toldNoInput) PlatformNotice("no local keyboard to wait for");
  // Shared with InputCanArrive: whichever notice comes first silences the other until
  // ResetConsole.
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
  // 18 Hz would need divisor 66287, beyond 16 bits; 19 Hz gives 62798. This also keeps zero out of
  // the division.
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
  // Lets the next tone ring the bell again; pitch changes without a SoundOff between them ring
  // once.
  state.toneOn = false;
}
