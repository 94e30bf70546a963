#pragma once
// The program's own directory (from parameter 0) and the board's system directory (from
// RA). Owns no state; the only stop is GetRaPath's, on the plain console.

#include "platform/counted_string.h"

// Parameter 0 cut back to just after its last path separator; empty when it has none.
Text GetHomePath();
// The variable RA with a separator appended when it lacks one. Ends the program with
// the three not-found lines when RA is unset or empty.
Text GetRaPath();
// RA with the separator rule of GetRaPath, but empty instead of the stop.
Text RaPathOrEmpty();
