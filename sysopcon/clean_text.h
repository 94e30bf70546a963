#pragma once
// A door's text (a caller's name or handle, a page reason: code page 437, chosen by the
// caller) made fit for an alert program's argument and for the sysop's terminal: UTF-8
// with every escape sequence (read as a terminal would read it, so that none survives in
// pieces) taken out and every other control code as its PC glyph, so that none acts on
// a terminal. No state.

#include <string>
#include <string_view>

// `cp437` without escape sequences (ESC with what follows: ESC [ to its final byte,
// ESC ] and the other strings to their end) and NUL bytes, the rest as UTF-8, control
// codes (1-31, 127) as their glyphs. At most `maxChars` characters.
std::string CleanDoorText(std::string_view cp437, std::size_t maxChars = 80);
