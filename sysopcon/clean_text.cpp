#include "sysopcon/clean_text.h"

#include "terminal/cp437.h"
#include "terminal/utf8.h"

namespace {

constexpr char kEsc = '\x1b';

// The index after the escape sequence that begins at `at` (an ESC).
std::size_t SkipEscape(std::string_view text, std::size_t at) {
  std::size_t i = at + 1;
  if (i >= text.size()) return i;
  const char kind = text[i++];
  if (kind == '[') {
    while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7E)) ++i;
    return i < text.size() ? i + 1 : i;
  }
  if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
    // A string: to BEL or to ESC \ (the string terminator).
    while (i < text.size() && text[i] != '\a' && text[i] != kEsc) ++i;
    if (i < text.size() && text[i] == kEsc) return i + 1 < text.size() && text[i + 1] == '\\' ? i + 2 : i + 1;
    return i < text.size() ? i + 1 : i;
  }
  // ESC and an intermediate byte take the byte after as well (ESC ( B).
  if (kind >= 0x20 && kind <= 0x2F && i < text.size()) return i + 1;
  return i;
}

}  // namespace

std::string CleanDoorText(std::string_view cp437, std::size_t maxChars) {
  std::string out;
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < cp437.size() && chars < maxChars) {
    const auto byte = static_cast<unsigned char>(cp437[i]);
    if (byte == static_cast<unsigned char>(kEsc)) {
      i = SkipEscape(cp437, i);
      continue;
    }
    ++i;
    // NUL pads a name; any other control code shows as the PC drew it (TAB as ○, CR as ♪).
    if (byte == 0) continue;
    char encoded[4];
    out.append(encoded, static_cast<std::size_t>(EncodeUtf8(Cp437ToUnicode(byte), encoded)));
    ++chars;
  }
  return out;
}
