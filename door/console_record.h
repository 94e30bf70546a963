#pragma once
// The sysop console's sink of the call's events: each one told to a console that takes
// them (through the platform), with what it needs to show the call. Holds no state.

#include "door/call_record.h"

// Called by the call record for every event, after the page record.
void ConsoleRecordEvent(CallEvent event);
