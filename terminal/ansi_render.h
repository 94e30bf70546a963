#pragma once
// Turns the door's screen bytes (code page 437 text with ANSI.SYS sequences) into bytes
// for a present-day terminal, byte by byte, as the PC screen with ANSI.SYS showed them:
// what ANSI.SYS executed is translated (its habits kept: attributes it did not know are
// passed over, ESC[2J homes the cursor), every other byte is drawn as its glyph and
// never reaches the terminal as a control. The caller owns the state (one AnsiRender
// per output stream); nothing global.

#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/ansi_sys.h"

// The most bytes that one AnsiRenderByte call can produce.
constexpr int kAnsiRenderMaxOut = 160;

// One output stream's renderer.
struct AnsiRender {
  bool utf8 = true;  // the terminal takes UTF-8; otherwise bytes stay code page 437
  AnsiSysParser parser;
};

// A fresh renderer for a terminal that takes UTF-8 (`utf8`) or raw code page 437 bytes.
void AnsiRenderStart(AnsiRender& render, bool utf8);
// Renders one door byte: writes up to kAnsiRenderMaxOut terminal bytes to `out` and
// returns their count (0 while a sequence is still open).
int AnsiRenderByte(AnsiRender& render, std::uint8_t byte, char* out);
// Renders a run of door bytes, appended to `out`.
void AnsiRenderText(AnsiRender& render, std::string_view bytes, std::string& out);

// Draws code page 437 byte `byte` as its glyph, whatever it is (a control code too):
// UTF-8, or for another terminal the byte itself where that is no control there, else
// a look-alike (a blank for the control codes, the plain letter for 128-159, which such
// a terminal takes for C1 controls). Returns the count written (at most 4).
int AnsiRenderGlyph(bool utf8, std::uint8_t byte, char* out);

// True when the locale names UTF-8: the first set, non-empty one of LC_ALL, LC_CTYPE
// and LANG contains "UTF-8" or "utf8" (any case). Null stands for an unset variable.
bool LocaleIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);
