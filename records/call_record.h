#pragma once
// The one place in the door where a call's events are reported: the page, its outcome
// and the end of the chat. Every sink (the page record, and whatever else watches a
// call) gets each event here, and an end of the program in the middle of a call still
// reports what is pending before the program ends: an open call as CallerLeft, a
// running chat as a chat that ended. State: the call's phase, the moment it began, the
// page reason, the outcome and the moment the chat began.

#include "platform/counted_string.h"
#include "platform/platform.h"

// How a call that reached the page (or the direct chat) ended, as the sinks report it.
enum class CallOutcome {
  Answered,         // the sysop answered the page: the chat runs
  Declined,         // the sysop pressed ESC during the wait
  TimedOut,         // the wait bar filled up
  CallerKey,        // the caller pressed a key during the wait
  CallerLeft,       // the caller's line went before the call had an outcome
  ReasonTooShort,   // the reason was shorter than MLAENGE
  ReasonEntryLeft,  // ESC in the reason entry
  NoChatTime,       // the chat-time table forbids the half hour
  DirectChat,       // "-s": the chat runs without a page
  Idle,             // the idle limit ran out (IDLEMIN): the door ended the call
};

// What a sink is told of: each Record... call below hands its event to every sink.
enum class CallEvent { CallBegun, PageBegun, WaitBegun, Outcome, ChatEnded };

// Called by the door's flow when the call reaches the page, the no-chat-time screen or
// the direct chat: from then on an end of the program reports the call as CallerLeft
// (or, during a chat, as a chat that ended).
void RecordCallBegun();
// The caller gave `reason` (an empty one too): the wait for the sysop begins, unless
// the reason is too short, which RecordOutcome(ReasonTooShort) tells next.
void RecordPageBegun(const Text& reason);
// The wait for the sysop's key begins (after the key that came before it is dropped):
// from now on a key answers.
void RecordWaitBegun();
// The call's outcome; Answered and DirectChat open the chat.
void RecordOutcome(CallOutcome outcome);
// The chat that Answered or DirectChat opened is over; nothing without one.
void RecordChatEnded();
// The idle limit ran out: an open call's outcome is Idle; a running chat ends with the
// outcome Idle (its length kept); after an outcome nothing changes.
void RecordIdle();
// True when the call had a chat (Answered or DirectChat came).
bool CallHadChat();

// What the sinks read while they handle an event: the moment RecordCallBegun came,
// the reason of RecordPageBegun (empty before it), the outcome of RecordOutcome.
const DosClock& CallBegun();
const Text& CallReason();
CallOutcome CallOutcomeOf();
// The chat's length in whole seconds: up to now while it runs, its whole length after.
long ChatSeconds();
// The moment the chat began.
const DosClock& ChatBegun();
// Seconds from 1970-01-01 00:00 UTC to `clock`, for the chat's length.
long long ClockSeconds(const DosClock& clock);

// Back to the program-start state: no call.
void ResetCallRecord();
