#pragma once
// Paging the sysop: the caller's reason is typed, logged and length-tested, then the
// animated wait (texts, bar, spinner, beep) runs until a key or the time-out; then the
// chat or the not-available screen and the drop-file request. State: the reason and
// the wait's bar and spinner.

#include "platform/counted_string.h"

// The caller's page, called by the door's flow: the reason entry, the log, the wait
// for the sysop, then the chat or the not-available screen.
void PageSysop();
// The animated wait for the sysop's answer; true when it ended on a local key other
// than ESC.
bool WaitForSysop();
// Back to the program-start state (no reason, the wait's bar and spinner at rest).
void ResetPaging();
