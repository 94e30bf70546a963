#pragma once
// The PC's ANSI.SYS as a parser: which door bytes it executed as sequences (cursor
// position and moves, save and restore, erase, colours and attributes, the modes it
// knew, the cursor report and key reassignment) and which it only showed. A sequence
// is ESC [, parameters and a final letter that ANSI.SYS acted on, the parameters
// numbers apart by ';' (with the '=' or '?' of its mode switches). A byte stream
// becomes, byte by byte, text bytes, whole sequences, and runs of bytes that began
// like a sequence and are no sequence of ANSI.SYS (each of them shown as its glyph,
// ESC as ←). One sequence beside those of ANSI.SYS is the door's own for its local
// screen: ESC [ = N q shows byte N as its glyph, whatever it is, so that a control code
// in a caller's text shows instead of acting. Pure: the caller owns each parser.

#include <cstdint>
#include <string_view>

// The final of the glyph sequence ESC [ = N q.
constexpr char kGlyphFinal = 'q';

// One byte stream's parser, between AnsiSysStep calls.
struct AnsiSysParser {
  std::uint8_t phase = 0;   // text, after ESC, inside ESC [
  std::uint8_t length = 0;  // bytes held in `held`, ESC and [ included
  char held[42] = {};
};

// What one byte did.
enum class AnsiSysKind : std::uint8_t {
  None,      // the byte was taken into an open sequence
  Plain,     // `byte` is text (control codes included)
  Sequence,  // an ANSI.SYS sequence: `params` (digits and ';', a leading '=' or '?' for h
             // and l) and `final`
  Shown,     // `shown` holds bytes that ANSI.SYS showed as glyphs; when `alsoText`, `byte`
             // follows as text
};

// One step's result; which fields count depends on `kind`.
struct AnsiSysAction {
  AnsiSysKind kind = AnsiSysKind::None;
  std::uint8_t byte = 0;     // Plain, and Shown with alsoText: the text byte
  char final = 0;            // Sequence: its final letter
  bool alsoText = false;     // Shown: `byte` follows the shown bytes as text
  std::string_view params;  // into the parser; valid until its next step
  std::string_view shown;   // likewise
};

// Sets `parser` up for a new stream (text, nothing held). Called by the terminal
// renderer and by sysopcon's door screens.
void AnsiSysStart(AnsiSysParser& parser);
// Takes one byte and says what it did.
AnsiSysAction AnsiSysStep(AnsiSysParser& parser, std::uint8_t byte);
// The numeric parameter `index` (0-based) of `params`, or `fallback` when it is absent
// or empty.
int AnsiSysParam(std::string_view params, int index, int fallback);
