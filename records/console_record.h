#pragma once
// The sysop console's sink of the call's events: each one told to a console that takes
// them (through the platform), with what it needs to show the call: the caller's names
// at the call's begin (read from the drop file only when a console takes them), the
// reason and the wait's seconds at the page, the wait's begin, the outcome by its page
// record name, the chat's end. Holds no state.

#include "records/call_record.h"

// Called by the call record for every event, after the page record.
void ConsoleRecordEvent(CallEvent event);
