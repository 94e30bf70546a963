#pragma once
// The chat log: time-stamped lines appended to a text file, created with its creation
// line when missing. Owns no state; opens and closes the log within each call. A log
// without a name goes to the plain console instead.

#include "platform/counted_string.h"

// Appends "> h:m:s  " + entry and CR LF to `logFile` (the line cut at 255, CR, LF and
// Ctrl-Z of the entry written as blanks); a missing log first gets its creation line.
// A symbolic link at `logFile` that belongs neither to the program's user nor to the
// directory's owner is never followed: the log then ends the program with error 5.
void AppendToLog(const Text& logFile, const Text& entry);
