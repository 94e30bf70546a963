#pragma once
// Paging the sysop: reason entry, log, length test, the animated wait, then the chat or
// the not-available screen and the drop-file request. State: PageReason.

#include "platform/counted_string.h"

void PageSysop();
// True when the wait ended on a local key other than ESC.
bool WaitForSysop();
const Text& PageReason();
void ResetPaging();
