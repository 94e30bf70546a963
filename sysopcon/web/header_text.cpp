#include "sysopcon/web/header_text.h"

#include "terminal/utf8.h"

namespace {

// The code point of the whole UTF-8 sequence of `length` bytes at `bytes`.
char32_t Decode(const unsigned char* bytes, int length) {
  char32_t code = bytes[0] & (0x7F >> length);
  for (int i = 1; i < length; ++i) code = (code << 6) | (bytes[i] & 0x3F);
  return code;
}

// C1 controls, the line and paragraph separators, and the marks that turn the
// direction of what follows.
bool Unsafe(char32_t code) {
  return (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029 || (code >= 0x200E && code <= 0x200F) ||
         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) || code == 0x061C ||
         code == 0xFEFF;
}

}  // namespace

std::string HeaderTextClean(std::string_view raw, std::size_t maxChars) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < raw.size() && chars < maxChars; ++chars) {
    const auto byte = static_cast<unsigned char>(raw[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      out += raw[i++];
      continue;
    }
    const int length = byte < 0x80 ? 0 : Utf8SequenceLength(raw.data() + i, raw.size() - i);
    if (length == 0 || Unsafe(Decode(reinterpret_cast<const unsigned char*>(raw.data() + i), length))) {
      out += '?';
      i += length == 0 ? 1 : static_cast<std::size_t>(length);
      continue;
    }
    out.append(raw.substr(i, static_cast<std::size_t>(length)));
    i += static_cast<std::size_t>(length);
  }
  return out;
}
