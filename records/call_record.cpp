#include "records/call_record.h"

#include "records/console_record.h"
#include "records/page_record.h"
#include "records/transcript.h"

namespace {

enum class Phase { None, Open, Chat, Done };

struct State {
  Phase phase = Phase::None;
  DosClock begun;
  DosClock chatBegun;
  DosClock chatEnded;
  Text reason;
  CallOutcome outcome = CallOutcome::CallerLeft;
  bool hadChat = false;
};
State state;

// Every sink of the call's events, in this order.
void Deliver(CallEvent event) {
  PageRecordEvent(event);
  TranscriptEvent(event);
  ConsoleRecordEvent(event);
}

void ReportPendingAtEnd() {
  if (state.phase == Phase::Open) RecordOutcome(CallOutcome::CallerLeft);
  if (state.phase == Phase::Chat) RecordChatEnded();
}

// Days from 1970-01-01 to the civil date (the proleptic Gregorian calendar).
long long DaysFromCivil(int year, int month, int day) {
  const long long y = month <= 2 ? year - 1 : year;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yearOfEra = y - era * 400;
  const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

void ResetCallRecord() {
  state = State{};
  SetEndHandler(nullptr);
}

void RecordCallBegun() {
  state = State{};
  state.phase = Phase::Open;
  state.begun = GetClock();
  SetEndHandler(ReportPendingAtEnd);
  Deliver(CallEvent::CallBegun);
}

void RecordPageBegun(const Text& reason) {
  state.reason = reason;
  Deliver(CallEvent::PageBegun);
}

void RecordWaitBegun() { Deliver(CallEvent::WaitBegun); }

void RecordOutcome(CallOutcome outcome) {
  state.outcome = outcome;
  const bool chat = outcome == CallOutcome::Answered || outcome == CallOutcome::DirectChat;
  if (chat) state.chatBegun = GetClock();
  state.hadChat = chat;
  state.phase = chat ? Phase::Chat : Phase::Done;
  Deliver(CallEvent::Outcome);
}

void RecordChatEnded() {
  if (state.phase != Phase::Chat) return;
  state.chatEnded = GetClock();
  state.phase = Phase::Done;
  Deliver(CallEvent::ChatEnded);
}

void RecordIdle() {
  if (state.phase == Phase::Open) RecordOutcome(CallOutcome::Idle);
  if (state.phase != Phase::Chat) return;
  state.outcome = CallOutcome::Idle;
  RecordChatEnded();
}

bool CallHadChat() { return state.hadChat; }

const DosClock& CallBegun() { return state.begun; }
const Text& CallReason() { return state.reason; }
CallOutcome CallOutcomeOf() { return state.outcome; }
const DosClock& ChatBegun() { return state.chatBegun; }

long ChatSeconds() {
  const DosClock& end = state.phase == Phase::Chat ? GetClock() : state.chatEnded;
  const long long hundredths = (ClockSeconds(end) - ClockSeconds(state.chatBegun)) * 100 + end.time.hundredths -
                               state.chatBegun.time.hundredths;
  return hundredths > 0 ? static_cast<long>(hundredths / 100) : 0;
}

long long ClockSeconds(const DosClock& clock) {
  return DaysFromCivil(clock.date.year, clock.date.month, clock.date.day) * 86400 + clock.time.hour * 3600LL +
         clock.time.minute * 60LL + clock.time.second - clock.utcOffsetMinutes * 60LL;
}
