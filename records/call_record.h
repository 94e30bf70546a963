#pragma once
// The one place in the door where a call's events are reported: the page, its outcome,
// the end of the chat and the request left for the board. Every sink (the page record,
// the transcripts, a sysop console, the drop file's request) gets each event here with
// the call's facts, and an end of the program in the middle of a call still reports
// what is pending before the program ends: an open call as CallerLeft (a run-time
// error or a signal as such), a running chat as a chat that ended (by a signal: as
// that signal), a request the not-available screen promised as that request. State:
// the call's phase and its facts.

#include "platform/counted_string.h"
#include "records/call_facts.h"

// Called by the door's flow when the call reaches the page, the no-chat-time screen or
// the direct chat: from then on an end of the program reports the call as CallerLeft
// (or, during a chat, as a chat that ended).
void RecordCallBegun();
// The caller gave `reason` (an empty one too): the wait for the sysop begins, unless
// the reason is too short, which RecordOutcome(ReasonTooShort) tells next.
// `repeat`: the caller paged a short while ago (REPAGEMIN), the sysop is not rung again.
void RecordPageBegun(const Text& reason, bool repeat = false);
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
// The page went unanswered and the not-available screen comes (after the outcome):
// should the call end there by a lost carrier or a board's hang-up signal (SIGHUP,
// SIGTERM), the request goes to the board as if the caller's key had come.
void RecordRequestPending();
// The page went unanswered: the caller's request goes to the board (the drop file).
void RecordChatRequested();

// Seconds from 1970-01-01 00:00 UTC to `clock`.
long long ClockSeconds(const DosClock& clock);

// Back to the program-start state: no call.
void ResetCallRecord();
