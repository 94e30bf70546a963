#pragma once
// The keyword configuration reader: selects the file, scans it anew for every lookup
// (opened, read from its first byte through a 128-byte buffer and closed: nothing is
// cached; at most its first MiB, nothing of a FIFO or a device) and converts values to numbers. State: ConfigPath and the scan's stream and
// current character (meaningful only during one lookup). Writes only its two stop
// messages, on the plain console, in the current colours.

#include <cstdint>

#include "platform/counted_string.h"

// The most of the file a lookup reads: what lies behind it counts as past the end.
constexpr long kConfigReadMax = 1024L * 1024;

// ConfigPath := program directory + fileName; ends the program when it is missing.
void SelectConfigFile(const Text& fileName);
// The value of `keyword` (upper-cased, "_" turned into blanks); ends the program when
// the keyword is not found.
Text GetKeywordValue(const Text& keyword);
// The value of an optional `keyword`, found as GetKeywordValue finds it; false, and no
// stop, when the keyword is not found or has no value.
bool FindKeywordValue(const Text& keyword, Text& value);
// The same scan of the file at `path` (not the selected one), for the configuration
// checker: also the offset of the byte where the keyword was found (-1 when not).
bool ScanConfigFile(const Text& path, const Text& keyword, Text& value, long& foundAt);
// The signed 32-bit number of `text`; 0 when it is not a number.
std::int32_t TextToNumber(const Text& text);
// TextToNumber(GetKeywordValue(keyword)).
std::int32_t GetKeywordNumber(const Text& keyword);
// Back to the program-start state.
void ResetConfigReader();
