#pragma once
// Turns the bytes a terminal sends for keys (xterm-like terminals and the Linux
// console) into the key bytes a PC keyboard gave a DOS program: plain characters in
// code page 437, an extended key (Alt and a letter too) as 0 followed by its scan code.
// An unknown sequence is swallowed whole. Pure: the caller owns the state (one
// KeyDecoder per keyboard) and keeps the clock.

#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/utf8.h"

// The most key bytes that one call can produce.
constexpr int kKeyDecodeMaxOut = 4;
// How long a lone ESC waits for the rest of a sequence before it counts as the Esc key.
constexpr int kKeyEscapeWaitMs = 50;

// One keyboard's decoder, kept by its caller between calls.
struct KeyDecoder {
  bool utf8 = true;        // the terminal sends UTF-8; otherwise bytes pass as they are
  std::uint8_t phase = 0;  // idle, after ESC, in ESC [, in ESC O, in ESC [ [, in UTF-8
  std::uint8_t length = 0;
  bool overlong = false;   // the sequence outgrew `held`; it is dropped at its end
  std::uint8_t held[16] = {};  // parameter bytes of a sequence
  Utf8Reader text;             // a UTF-8 character being read
};

// A fresh decoder for a terminal that sends UTF-8 (`utf8`) or single bytes.
void KeyDecodeStart(KeyDecoder& decoder, bool utf8);
// Takes one byte from the terminal; writes the keys it completes to `keys` (up to
// kKeyDecodeMaxOut) and returns their count.
int KeyDecodeByte(KeyDecoder& decoder, std::uint8_t byte, std::uint8_t* keys);
// True while a sequence or a character is incomplete: the caller waits up to
// kKeyEscapeWaitMs for more, then calls KeyDecodeExpire.
bool KeyDecodePending(const KeyDecoder& decoder);
// Nothing more came: a lone ESC becomes the Esc key (27), a lone ESC O Alt+O; any
// other incomplete sequence is dropped. Returns the count of keys written.
int KeyDecodeExpire(KeyDecoder& decoder, std::uint8_t* keys);
// Decodes a run of bytes and then expires what is left, appending the keys to `out`:
// KeyDecodeByte and KeyDecodeExpire in one, for the tests' tables.
void KeyDecodeText(KeyDecoder& decoder, std::string_view bytes, std::string& out);
