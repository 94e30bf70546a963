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

enum class Step { More, Character, Broken, Cut };

// The one rule for reading UTF-8, a byte at a time: a lead byte of two to four bytes,
// continuation bytes, and no overlong form, surrogate or value beyond Unicode. Cut:
// the character before was cut short by `byte`, which starts anew.
Step Take(Utf8Reader& reader, std::uint8_t byte, char32_t& character) {
  if (reader.need > 0) {
    if ((byte & 0xC0) != 0x80) {
      reader = Utf8Reader{};
      return Step::Cut;
    }
    reader.code = (reader.code << 6) | (byte & 0x3F);
    ++reader.length;
    if (--reader.need > 0) return Step::More;
    const Utf8Reader done = reader;
    reader = Utf8Reader{};
    character = done.code;
    return IsCharacter(done.code, done.length) ? Step::Character : Step::Broken;
  }
  if (byte < 0x80) {
    character = byte;
    return Step::Character;
  }
  if (byte >= 0xC2 && byte <= 0xDF) {
    reader = Utf8Reader{static_cast<char32_t>(byte & 0x1F), 1, 1};
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    reader = Utf8Reader{static_cast<char32_t>(byte & 0x0F), 2, 1};
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    reader = Utf8Reader{static_cast<char32_t>(byte & 0x07), 3, 1};
  } else {
    return Step::Broken;  // a stray continuation byte or a lead byte no character has
  }
  return Step::More;
}

}  // namespace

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
  char32_t character = 0;
  switch (Take(reader, byte, character)) {
    case Step::More: return kUtf8More;
    case Step::Cut: return kUtf8Cut;
    case Step::Broken: return kUtf8None;
    case Step::Character: break;
  }
  return character < 0x80 ? static_cast<int>(character) : DoorByte(character);
}

int Utf8SequenceLength(const char* bytes, std::size_t count) {
  if (count == 0 || static_cast<std::uint8_t>(bytes[0]) < 0x80) return 0;
  Utf8Reader reader;
  char32_t character = 0;
  for (std::size_t i = 0; i < count; ++i) {
    switch (Take(reader, static_cast<std::uint8_t>(bytes[i]), character)) {
      case Step::More: continue;
      case Step::Character: return static_cast<int>(i + 1);
      case Step::Broken:
      case Step::Cut: return 0;
    }
  }
  return 0;
}

std::size_t Utf8TextStart(std::string_view text) {
  std::size_t first = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<std::uint8_t>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const int length = Utf8SequenceLength(text.data() + i, text.size() - i);
    if (length == 0) return std::string_view::npos;
    if (first == std::string_view::npos) first = i;
    i += static_cast<std::size_t>(length);
  }
  return first;
}

bool Utf8Pending(const Utf8Reader& reader) { return reader.need > 0; }
