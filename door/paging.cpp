#include "door/paging.h"

#include <cmath>
#include <string_view>

#include "board_files/chat_log.h"
#include "config/config_reader.h"
#include "board_files/exit_info.h"
#include "records/call_record.h"
#include "records/page_lookup.h"
#include "door/chat.h"
#include "door/number16.h"
#include "door/start_up.h"
#include "doorio/door_io.h"
#include "doorio/fossil.h"
#include "doorio/idle_watch.h"
#include "doorio/key_codes.h"
#include "doorio/text_effects.h"
#include "platform/platform.h"

namespace {

struct State {
  Text pageReason;
  char spinner = '-';
  double progress = 0.0;
  std::int16_t previousBarValue = 0;
  std::int16_t barValue = 0;
  std::int16_t barX = 0;
  std::int16_t barY = 0;
  std::int16_t secWait = 0;
  bool timedOut = false;
  bool repeat = false;  // the caller paged within REPAGEMIN: no bell
  CallOutcome waitEnd = CallOutcome::TimedOut;  // how the last wait ended
};
State state;

constexpr std::uint8_t kFieldFill = 176;  // the light shade that fills the entry field
constexpr std::string_view kBarBlock = "\xFE";  // the small square of the bar
constexpr unsigned kFlashPause = 50;
constexpr unsigned kTooShortPause = 3600;
constexpr unsigned kTick = 100;

// Rounds to the nearest whole number, halves away from zero, and keeps the low 16 bits
// as a 16-bit variable would: a wait that never times out runs past 32767.
std::int16_t BarValueOf(double progress) {
  return static_cast<std::int16_t>(static_cast<std::uint32_t>(std::llround(progress)));
}

char NextSpinner(char spinner) {
  switch (spinner) {
    case '-': return '\\';
    case '\\': return '|';
    case '|': return '/';
    default: return '-';
  }
}

// REPAGEMIN, minutes: a caller who paged less than that ago is paged without the bell.
bool RepeatedPage() {
  Text minutes;
  return FindKeywordValue("REPAGEMIN", minutes) && CallerPagedWithin(TextToNumber(minutes));
}

}  // namespace

void ResetPaging() { state = State{}; }

void PageSysop() {
  DoorClearRows(0, 23);
  DoorShowAnsiFile(HomePath() + kPageScreenName);
  SelectConfigFile(kConfigName);

  const std::int16_t reasonX = ReadNumber16("REASON-X");
  const std::int16_t reasonY = ReadNumber16("REASON-Y");
  const std::int16_t reasonLimit = ReadNumber16("LAENGE");
  bool escaped = false;
  IdleWatchKey();
  state.pageReason = LineEntry(reasonX, static_cast<std::uint8_t>(reasonY), reasonLimit, kFieldFill, escaped);
  if (escaped) {
    RecordOutcome(CallOutcome::ReasonEntryLeft);
    EndProgram(0);
  }

  if (!state.pageReason.Empty()) {
    const Text logFile = GetKeywordValue("LOGFILE");
    AppendToLog(logFile, "ToVAK ChAt V0.1 : REAS0N ENtEREd>" + state.pageReason + "<");
  }

  // Compared in 32 bits: a negative minimum never rejects, one above 255 always does.
  state.repeat = RepeatedPage();
  const std::int32_t minimumLength = GetKeywordNumber("MLAENGE");
  if (state.pageReason.Length() < minimumLength) {
    RecordPageBegun(state.pageReason, state.repeat);
    RecordOutcome(CallOutcome::ReasonTooShort);
    const Text tooShort = GetKeywordValue("ML-TEXT");
    const std::int16_t x = ReadNumber16("ML-X");
    const std::int16_t y = ReadNumber16("ML-Y");
    FlashText(tooShort, x, y, kFlashPause);
    Delay(kTooShortPause);
    EndProgram(0);
  }

  RecordPageBegun(state.pageReason, state.repeat);
  const bool answered = WaitForSysop();
  RecordOutcome(state.waitEnd);
  if (answered) {
    RunChat();
    return;
  }

  // A caller whose line went in the wait never sees the screen's promise.
  if (state.waitEnd != CallOutcome::CallerLeft) RecordRequestPending();
  DoorShowAnsiFile(HomePath() + kNotAvailableScreenName);
  IdleWatchKey();
  DoorDiscardKeysAndWait();
  RecordChatRequested();
}

bool WaitForSysop() {
  const std::int16_t waitX = ReadNumber16("WFS-X");
  const std::int16_t waitY = ReadNumber16("WFS-Y");
  const std::int16_t spinnerX = ReadNumber16("ROTATE-X");
  const std::int16_t spinnerY = ReadNumber16("ROTATE-Y");

  const Text firstText = GetKeywordValue("WFS-S");
  FlashText(firstText, Low16(waitX + 2), waitY, kFlashPause);
  const Text secondText = GetKeywordValue("WFS2-S");
  const std::int16_t secondX = ReadNumber16("WFS2-X");
  const std::int16_t secondY = ReadNumber16("WFS2-Y");
  FlashText(secondText, secondX, secondY, kFlashPause);

  state.barX = ReadNumber16("WAITBARX");
  state.barY = ReadNumber16("WAITBARY");
  state.secWait = ReadNumber16("SECWAIT");
  state.spinner = '-';

  // One byte only: of an extended key the scan code stays and answers the page.
  if (ConsoleKeyPressed()) ConsoleReadKey();

  state.timedOut = false;
  state.progress = 0.0;
  state.previousBarValue = 0;
  state.barValue = 0;

  FlashText("-=[", state.barX, state.barY, kFlashPause);
  FlashText("]=-", Low16(state.barX + 3 + state.secWait), state.barY, kFlashPause);

  RecordWaitBegun();
  do {
    if (state.spinner == '|' && !state.repeat) SoundOn(SoundHz());
    Delay(kTick);
    state.previousBarValue = BarValueOf(state.progress);
    state.progress += 0.1;
    state.barValue = BarValueOf(state.progress);
    if (state.barValue != state.previousBarValue) {
      FlashText(kBarBlock, Low16(state.barX + 2 + state.barValue), state.barY, kFlashPause);
    }
    if (state.barValue == state.secWait) state.timedOut = true;
    DoorGotoXY(static_cast<std::uint8_t>(spinnerX), static_cast<std::uint8_t>(spinnerY));
    SoundOff();
    DoorWriteChar(state.spinner);
    state.spinner = NextSpinner(state.spinner);
  } while (!ConsoleKeyPressed() && !FossilCharWaiting() && !state.timedOut);

  // Only the local keyboard answers; a caller's character stays for the not-available
  // screen to discard.
  if (ConsoleKeyPressed()) {
    const bool answered = ConsoleReadKey() != kEscape;
    state.waitEnd = answered ? CallOutcome::Answered : CallOutcome::Declined;
    return answered;
  }
  // A line that went meanwhile ends the wait with its modem text, not with a key.
  const bool lineGone = CarrierAtStart() && !FossilCarrierPresent();
  state.waitEnd = state.timedOut ? CallOutcome::TimedOut : lineGone ? CallOutcome::CallerLeft : CallOutcome::CallerKey;
  return false;
}
