#pragma once
// Paging the sysop: reason entry, log, length test, the animated wait, then the chat or
// the not-available screen and the drop-file request. State: PageReason.

#include "platform/counted_string.h"

// The caller's page, called by the door's flow: the reason entry, the log, the wait
// for the sysop, then the chat or the not-available screen.
void PageSysop();
// The animated wait for the sysop's answer; true when it ended on a local key other
// than ESC.
bool WaitForSysop();
// The reason the caller typed for the page. Only tests read it.
const Text& PageReason();
// Back to the program-start state (no reason, the wait's bar and spinner at rest).
void ResetPaging();
