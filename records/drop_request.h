#pragma once
// The drop file's sink of the call's events: the caller's chat request for the board
// (PageReasonText, then WantChat) when a page goes unanswered. Nothing without a drop
// file. No state.

#include "records/call_facts.h"

// Called by the call record for every event, last.
void DropRequestEvent(CallEvent event, const CallFacts& facts);
