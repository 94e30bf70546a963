#pragma once
// Text from a request's headers (an address a proxy forwarded, a Host, a browser's
// name) made safe for the console's note line, a browser's page and the logins' log:
// valid UTF-8 only, with no control code (C0, DEL, C1) and no line or direction mark
// that could act on a terminal or reorder a log line. No state.

#include <string>
#include <string_view>

// `raw` with every control code, invalid UTF-8 byte, line separator and direction
// mark as '?', at most `maxChars` characters.
std::string HeaderTextClean(std::string_view raw, std::size_t maxChars = 80);
