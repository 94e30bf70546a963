#pragma once
// Code page 437, the PC's character set, against Unicode: the glyph the PC screen
// shows for every byte (control codes included) and the way back. Shared by the
// local terminal's rendering, the key translation and the tests' screen reader.
// Constant tables only, no state.

#include <cstdint>

// The Unicode character the PC screen shows for `byte` (1 is ☺, 176 is ░, 0 is a blank).
char32_t Cp437ToUnicode(std::uint8_t byte);
// The code page 437 byte that shows `character`, or -1 when it has none.
// Plain ASCII (32-126) maps to itself.
int Cp437FromUnicode(char32_t character);
