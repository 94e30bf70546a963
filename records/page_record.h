#pragma once
// The page record (PAGELOG): one UTF-8 line per call that reached the page, the
// no-chat-time screen or the direct chat (time, node, name, handle, outcome, chat
// length, reason, apart by tabs), appended with one write when the outcome is final, so
// that the doors of several nodes can share the file. Off when TOVAK.CFG has no
// PAGELOG. No state.

#include "records/call_facts.h"

// True when the event makes a line (the outcome is final and PAGELOG names a file).
bool PageRecordNeedsNames(CallEvent event, const CallFacts& facts);
// The call record's sink: writes the line once the call's outcome is final (for a
// chat, when it ended).
void PageRecordEvent(CallEvent event, const CallFacts& facts);
