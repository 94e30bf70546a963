/*
 * Puts a call's outcome into the words the records use and tells which outcomes open a chat;
 * AppendOutcome builds on OutcomeName and adds a number where one belongs.
 */
#include "records/call_facts.h"

const char* OutcomeName(CallOutcome outcome) {
  switch (outcome) {
    case CallOutcome::Answered: return "answered";
    case CallOutcome::Declined: return "declined";
    case CallOutcome::TimedOut: return "timed-out";
    case CallOutcome::CallerKey: return "caller-key";
    case CallOutcome::CallerLeft: return "caller-left";
    case CallOutcome::ReasonTooShort: return "reason-too-short";
    case CallOutcome::ReasonEntryLeft: return "reason-entry-left";
    case CallOutcome::NoChatTime: return "no-chat-time";
    case CallOutcome::DirectChat: return "direct-chat";
    case CallOutcome::Idle: return "idle";
    case CallOutcome::RunTimeError: return "error";
    case CallOutcome::Signal: return "signal";
  }
  // Reached only by a value outside the enumeration.
  return "caller-left";
}

bool OpensChat(CallOutcome outcome) { return outcome == CallOutcome::Answered || outcome == CallOutcome::DirectChat; }

void AppendOutcome(RecordLine& line, const CallFacts& facts) {
  AppendAscii(line, OutcomeName(facts.outcome));
  // Only these two outcomes carry a number; the others stay bare names, which the page lookup
  // compares as a whole field.
  if (facts.outcome == CallOutcome::RunTimeError || facts.outcome == CallOutcome::Signal) {
    AppendAscii(line, " ");
    AppendNumber(line, facts.outcomeNumber);
  }
}
