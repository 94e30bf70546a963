#pragma once
// What a call's records know of it: how it ended, when, who called, from which node and
// why. The call record keeps one CallFacts and hands it with each event to every sink;
// no sink asks anything back. Owns no state.

#include "platform/counted_string.h"
#include "platform/platform.h"
#include "records/record_line.h"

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
  RunTimeError,     // the door stopped on run-time error CallFacts::outcomeNumber
  Signal,           // the door was ended by signal CallFacts::outcomeNumber
};

// What a sink is told of. ChatRequested: the page went unanswered and the caller's
// request (the reason) is left for the board.
enum class CallEvent { CallBegun, PageBegun, WaitBegun, Outcome, ChatEnded, ChatRequested };

struct CallFacts {
  DosClock begun;      // when the call reached the page, the no-chat-time screen or the chat
  DosClock chatBegun;  // when the chat began
  bool hadChat = false;  // Answered or DirectChat came
  long chatSeconds = 0;  // the chat's length in whole seconds, once it ended
  Text reason;         // what the caller gave at the page (empty before it)
  bool repeat = false;   // the caller paged within REPAGEMIN: the sysop is not rung again
  CallOutcome outcome = CallOutcome::CallerLeft;
  int outcomeNumber = 0;  // the run-time error's or the signal's number
  bool namesRead = false;  // name and handle hold the drop file's (read once, when a sink needs them)
  Text name;           // the caller's whole name and handle, as the drop file holds them
  Text handle;
  Text node;           // DOOR_NODE, as the board set it
};

// True for the outcomes that open a chat (Answered, DirectChat).
bool OpensChat(CallOutcome outcome);
// The outcome's name alone: "answered", ..., "error", "signal".
const char* OutcomeName(CallOutcome outcome);
// The outcome as the records name it: "answered", "timed-out", ..., "error 101",
// "signal 11".
void AppendOutcome(RecordLine& line, const CallFacts& facts);
