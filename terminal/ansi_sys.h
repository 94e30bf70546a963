#pragma once
// The PC's ANSI.SYS as a parser: which door bytes it executed as sequences (cursor
// position and moves, save and restore, erase, colours and attributes, the modes it
// knew, the cursor report and key reassignment) and which it only showed. A byte
// stream becomes, byte by byte, text bytes, whole sequences, and runs of bytes that
// began like a sequence and are no sequence of ANSI.SYS (each of them shown as its
// glyph, ESC as ←). Pure: the caller owns each parser.

#include <cstdint>
#include <string_view>

struct AnsiSysParser {
  std::uint8_t phase = 0;   // text, after ESC, inside ESC [
  std::uint8_t length = 0;  // bytes held in `held`, ESC and [ included
  char held[42] = {};
};

enum class AnsiSysKind : std::uint8_t {
  None,      // the byte was taken into an open sequence
  Plain,     // `byte` is text (control codes included)
  Sequence,  // an ANSI.SYS sequence: `params` (digits and ';', a leading '=' or '?' for h
             // and l) and `final`
  Shown,     // `shown` holds bytes that ANSI.SYS showed as glyphs; when `alsoText`, `byte`
             // follows as text
};

struct AnsiSysAction {
  AnsiSysKind kind = AnsiSysKind::None;
  std::uint8_t byte = 0;
  char final = 0;
  bool alsoText = false;
  std::string_view params;  // into the parser; valid until its next step
  std::string_view shown;   // likewise
};

void AnsiSysStart(AnsiSysParser& parser);
// Takes one byte.
AnsiSysAction AnsiSysStep(AnsiSysParser& parser, std::uint8_t byte);
// The numeric parameter `index` (0-based) of `params`, or `fallback` when it is absent
// or empty.
int AnsiSysParam(std::string_view params, int index, int fallback);
