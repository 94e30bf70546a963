#pragma once
// The sysop console's sink of the call's events: each one told to a console that takes
// them (through the platform), with what it needs to show the call: the caller's names
// at the call's begin, the reason and the wait's seconds at the page, the wait's begin,
// the outcome by its page record name, the chat's end (one that a signal ended as that
// signal, as the page record has it). Holds no state.

#include "records/call_facts.h"

// True when the event's report names the caller (the call's begin, with a console).
bool ConsoleRecordNeedsNames(CallEvent event);
// Called by the call record for every event, after the page record.
void ConsoleRecordEvent(CallEvent event, const CallFacts& facts);
