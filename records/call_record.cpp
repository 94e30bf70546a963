#include "records/call_record.h"

#include "board_files/exit_info.h"
#include "records/console_record.h"
#include "records/drop_request.h"
#include "records/page_record.h"
#include "records/transcript.h"

namespace {

// Requested: the page went unanswered and the not-available screen waits for the
// caller's key, after which the request goes to the board.
enum class Phase { None, Open, Chat, Requested, Done };

// What a board sends when the caller hangs up (SIGHUP) or it ends the node (SIGTERM).
constexpr int kHangUpSignal = 1;
constexpr int kEndSignal = 15;

struct State {
  Phase phase = Phase::None;
  CallFacts facts;
};
State state;

// The drop file's names, read once and only when a sink will use them.
void ReadNamesFor(CallEvent event) {
  CallFacts& facts = state.facts;
  if (facts.namesRead) return;
  if (!ConsoleRecordNeedsNames(event) && !PageRecordNeedsNames(event, facts) && !TranscriptNeedsNames(event, facts)) {
    return;
  }
  ReadCallerFullNames(facts.name, facts.handle);
  facts.namesRead = true;
}

// Every sink of the call's events, in this order.
void Deliver(CallEvent event) {
  ReadNamesFor(event);
  PageRecordEvent(event, state.facts);
  TranscriptEvent(event, state.facts);
  ConsoleRecordEvent(event, state.facts);
  DropRequestEvent(event, state.facts);
}

void ReportPendingAtEnd(EndCause cause, int number) {
  if (state.phase == Phase::Open) {
    if (cause == EndCause::Exit) {
      RecordOutcome(CallOutcome::CallerLeft);
    } else {
      state.facts.outcomeNumber = number;
      RecordOutcome(cause == EndCause::RunTimeError ? CallOutcome::RunTimeError : CallOutcome::Signal);
    }
  }
  if (state.phase == Phase::Chat) {
    // A chat that a signal or a run-time error ended is that signal's or that error's,
    // its length kept; a lost carrier (a board's hang-up signal too, with a line) ends
    // it as a chat that ended.
    if (cause != EndCause::Exit) {
      state.facts.outcome = cause == EndCause::Signal ? CallOutcome::Signal : CallOutcome::RunTimeError;
      state.facts.outcomeNumber = number;
    }
    RecordChatEnded();
  }
  // The caller was told that the sysop will see the request: a call that ends there
  // without the key (the line lost, the board's hang-up) leaves it as the key would.
  const bool hangUp = cause == EndCause::Exit ||
                      (cause == EndCause::Signal && (number == kHangUpSignal || number == kEndSignal));
  if (state.phase == Phase::Requested && hangUp) RecordChatRequested();
}

// Days from 1970-01-01 to the civil date (the proleptic Gregorian calendar).
long long DaysFromCivil(int year, int month, int day) {
  // Years count from March here, so that a leap day is the last day of its year. 1970-01-01
  // becomes year 1969, day 306 and, after the final subtraction, 0.
  const long long y = month <= 2 ? year - 1 : year;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yearOfEra = y - era * 400;
  const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

long WholeSecondsBetween(const DosClock& from, const DosClock& to) {
  // From 10:00:00.90 to 10:00:02.10 is 120 hundredths, so 1 second; a clock set back gives 0.
  const long long hundredths =
      (ClockSeconds(to) - ClockSeconds(from)) * 100 + to.time.hundredths - from.time.hundredths;
  return hundredths > 0 ? static_cast<long>(hundredths / 100) : 0;
}

}  // namespace

long long ClockSeconds(const DosClock& clock) {
  // The offset is subtracted to reach UTC: 18:05 at +60 minutes counts as 17:05.
  return DaysFromCivil(clock.date.year, clock.date.month, clock.date.day) * 86400 + clock.time.hour * 3600LL +
         clock.time.minute * 60LL + clock.time.second - clock.utcOffsetMinutes * 60LL;
}

void ResetCallRecord() {
  state = State{};
  SetEndHandler(nullptr);
}

void RecordCallBegun() {
  state = State{};
  state.phase = Phase::Open;
  state.facts.begun = GetClock();
  state.facts.node = GetEnvVar("DOOR_NODE");
  SetEndHandler(ReportPendingAtEnd);
  Deliver(CallEvent::CallBegun);
}

void RecordPageBegun(const Text& reason, bool repeat) {
  state.facts.reason = reason;
  state.facts.repeat = repeat;
  Deliver(CallEvent::PageBegun);
}

void RecordWaitBegun() { Deliver(CallEvent::WaitBegun); }

void RecordOutcome(CallOutcome outcome) {
  state.facts.outcome = outcome;
  const bool chat = OpensChat(outcome);
  if (chat) state.facts.chatBegun = GetClock();
  state.facts.hadChat = chat;
  state.phase = chat ? Phase::Chat : Phase::Done;
  Deliver(CallEvent::Outcome);
}

void RecordChatEnded() {
  if (state.phase != Phase::Chat) return;
  state.facts.chatSeconds = WholeSecondsBetween(state.facts.chatBegun, GetClock());
  state.phase = Phase::Done;
  Deliver(CallEvent::ChatEnded);
}

void RecordIdle() {
  if (state.phase == Phase::Open) RecordOutcome(CallOutcome::Idle);
  // An idle caller at the not-available screen leaves no request.
  if (state.phase == Phase::Requested) state.phase = Phase::Done;
  if (state.phase != Phase::Chat) return;
  state.facts.outcome = CallOutcome::Idle;
  RecordChatEnded();
}

void RecordRequestPending() {
  if (state.phase == Phase::Done) state.phase = Phase::Requested;
}

void RecordChatRequested() {
  state.phase = Phase::Done;
  Deliver(CallEvent::ChatRequested);
}
