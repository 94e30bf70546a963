#pragma once
// UTF-8 both ways for the code page 437 door: writing a character as UTF-8, and the one
// reader that turns a terminal's or a caller's UTF-8 into the code page 437 bytes the
// door takes, one byte at a time, with one rule for the glyphs of control codes. The
// caller owns the reader's state.

#include <cstddef>
#include <cstdint>
#include <string_view>

// Writes `character` as UTF-8 into `out` (room for 4 bytes); returns the byte count.
// A surrogate or a value beyond Unicode is written as U+FFFD.
int EncodeUtf8(char32_t character, char* out);

// The length of the whole UTF-8 sequence of two to four bytes at the start of `bytes`
// (`count` of them), 0 when none stands there: a plain ASCII byte, a stray or cut
// sequence, an overlong form, a surrogate. The rule is Utf8ToCp437's.
int Utf8SequenceLength(const char* bytes, std::size_t count);
// The offset of the first character of two bytes or more when every byte above 127 of
// `text` belongs to a whole one (a text saved as UTF-8), else npos: code page 437 art
// is never valid UTF-8 throughout. chatdoor-check and make_board tell texts apart so.
std::size_t Utf8TextStart(std::string_view text);

// A character being read: what its bytes gave so far.
struct Utf8Reader {
  char32_t code = 0;
  std::uint8_t need = 0;    // continuation bytes still to come
  std::uint8_t length = 0;  // bytes of the character so far
};

// What Utf8ToCp437 returns when it has no byte for the door.
constexpr int kUtf8More = -1;  // the character is not complete yet
constexpr int kUtf8None = -2;  // the bytes make no character the door can take
constexpr int kUtf8Cut = -3;   // the character before was cut short: take `byte` again

// Takes one byte of UTF-8 and returns the code page 437 byte of the character it
// completes (a plain ASCII byte, control codes included, is its own), or one of the
// kUtf8 answers. A glyph whose code page 437 byte is a control code (← is 27, ♪ is 13)
// gives kUtf8None: typed as a glyph, it never acts as that control. So do an overlong
// form, a surrogate, a stray continuation byte and a character without a code page 437
// byte. The line's UTF-8 setting and the key decoder call it.
int Utf8ToCp437(Utf8Reader& reader, std::uint8_t byte);
// True while a character has begun and is not complete.
bool Utf8Pending(const Utf8Reader& reader);
