// UTF-8 writing, and the reader from UTF-8 into the door's code page 437 with its one
// rule for glyphs of control codes. State lives in the caller's Utf8Reader only.

#include "terminal/utf8.h"

#include "terminal/cp437.h"

namespace {

// The least value that a character of `length` bytes may hold; less is an overlong form.
char32_t LeastOfLength(int length) { return length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000; }

bool IsCharacter(char32_t value, int length) {
  if (value < LeastOfLength(length) || value > 0x10FFFF) return false;
  return value < 0xD800 || value > 0xDFFF;
}

// The door's byte for a character typed as more than one byte.
int DoorByte(char32_t character) {
  const int byte = Cp437FromUnicode(character);
  if (byte < 32 || byte == 127) return kUtf8None;  // none, or a control code's glyph
  return byte;
}

}  // namespace

int Utf8SequenceLength(const char* bytes, std::size_t count) {
  if (count == 0) return 0;
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  const int length = lead >= 0xC2 && lead <= 0xDF   ? 2
                     : lead >= 0xE0 && lead <= 0xEF ? 3
                     : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                    : 0;
  if (length == 0 || count < static_cast<std::size_t>(length)) return 0;
  for (int i = 1; i < length; ++i) {
    if ((static_cast<std::uint8_t>(bytes[i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

int EncodeUtf8(char32_t character, char* out) {
  auto put = [out](int i, char32_t bits) { out[i] = static_cast<char>(bits); };
  if (character < 0x80) {
    put(0, character);
    return 1;
  }
  if (character < 0x800) {
    put(0, 0xC0 | (character >> 6));
    put(1, 0x80 | (character & 0x3F));
    return 2;
  }
  // Surrogates and values beyond Unicode are no characters: the replacement sign instead.
  if ((character >= 0xD800 && character < 0xE000) || character > 0x10FFFF) character = 0xFFFD;
  if (character < 0x10000) {
    put(0, 0xE0 | (character >> 12));
    put(1, 0x80 | ((character >> 6) & 0x3F));
    put(2, 0x80 | (character & 0x3F));
    return 3;
  }
  put(0, 0xF0 | (character >> 18));
  put(1, 0x80 | ((character >> 12) & 0x3F));
  put(2, 0x80 | ((character >> 6) & 0x3F));
  put(3, 0x80 | (character & 0x3F));
  return 4;
}

int Utf8ToCp437(Utf8Reader& reader, std::uint8_t byte) {
  if (reader.need > 0) {
    if ((byte & 0xC0) != 0x80) {
      reader = Utf8Reader{};
      return kUtf8Cut;
    }
    reader.code = (reader.code << 6) | (byte & 0x3F);
    ++reader.length;
    if (--reader.need > 0) return kUtf8More;
    const Utf8Reader done = reader;
    reader = Utf8Reader{};
    return IsCharacter(done.code, done.length) ? DoorByte(done.code) : kUtf8None;
  }
  if (byte < 0x80) return byte;
  std::uint8_t need = 0;
  char32_t bits = 0;
  if (byte >= 0xC2 && byte <= 0xDF) {
    need = 1;
    bits = byte & 0x1F;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    need = 2;
    bits = byte & 0x0F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    need = 3;
    bits = byte & 0x07;
  } else {
    return kUtf8None;  // a stray continuation byte or a lead byte no character has
  }
  reader.code = bits;
  reader.need = need;
  reader.length = 1;
  return kUtf8More;
}

bool Utf8Pending(const Utf8Reader& reader) { return reader.need > 0; }
