#pragma once
// The chat log: time-stamped lines appended to a text file, created when missing.

#include "platform/counted_string.h"

// Appends "> h:m:s  " + entry and CR LF to `logFile` (the line cut at 255); a missing
// log first gets its creation line.
void AppendToLog(const Text& logFile, const Text& entry);
