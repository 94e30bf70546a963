#pragma once
// The keyword configuration reader: selects the file, scans it anew for every lookup
// (opened, read from its first byte through a 128-byte buffer and closed: nothing is
// cached; at most its first MiB, nothing of a FIFO or a device) and converts values to
// numbers. The optional keywords are read along with every lookup, found only at the
// start of a line. State: ConfigPath, the scan's stream and current character
// (meaningful only during one lookup), the optional keywords of the last reading.
// Writes only its two stop messages, on the plain console, in its own colours.

#include <cstdint>

#include "platform/counted_string.h"

// The most of the file a lookup reads: what lies behind it counts as past the end.
constexpr long kConfigReadMax = 1024L * 1024;

// ConfigPath := program directory + fileName; ends the program when it is missing.
void SelectConfigFile(const Text& fileName);
// The value of `keyword` (upper-cased, "_" turned into blanks); ends the program when
// the keyword is not found. Reads the whole file, so that the optional keywords are
// taken from the same reading (a read past the value that fails only keeps them as
// they were).
Text GetKeywordValue(const Text& keyword);
// The value of an optional `keyword` (one the table marks optional) as the last
// GetKeywordValue read it: the first line that begins with the keyword (after blanks
// or tabs) as a word, its value as every value is read, ending also at a tab or LF.
// No file is read for it. Another keyword is looked up as GetKeywordValue finds it,
// but a file that cannot be read only gives false. False, and never a stop, when the
// keyword is not found.
bool FindKeywordValue(const Text& keyword, Text& value);
// The door's scan of the file at `path` (not the selected one) for `keyword`, for the
// configuration checker: an optional keyword at the start of a line, any other as
// GetKeywordValue finds it; also the offset of the keyword's first letter (-1 when
// it is not found).
bool ScanConfigFile(const Text& path, const Text& keyword, Text& value, long& foundAt);
// The signed 32-bit number of `text`; 0 when it is not a number.
std::int32_t TextToNumber(const Text& text);
// TextToNumber(GetKeywordValue(keyword)).
std::int32_t GetKeywordNumber(const Text& keyword);
// Back to the program-start state.
void ResetConfigReader();
