// The door's screen bytes as the PC showed them: code page 437 glyphs (control codes
// included) become UTF-8, ESC [ sequences pass with two ANSI.SYS habits kept (SGR 2 is
// ignored, ESC[2J homes the cursor). State lives in the caller's AnsiRender only.

#include "terminal/ansi_render.h"

#include <cstring>

#include "terminal/cp437.h"
#include "terminal/utf8.h"

namespace {

enum Phase : std::uint8_t { kText, kEscape, kSequence, kLongSequence };

constexpr char kEsc = '\x1b';

bool IsParameterByte(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }
bool IsFinalByte(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

// Bytes that a terminal acts on as the PC did; every other control code shows a glyph.
bool PassesAsControl(std::uint8_t byte) {
  return byte == 7 || byte == 8 || byte == 9 || byte == 10 || byte == 13;
}

int RenderText(const AnsiRender& render, std::uint8_t byte, char* out) {
  if (PassesAsControl(byte)) {
    out[0] = static_cast<char>(byte);
    return 1;
  }
  if (render.utf8) return EncodeUtf8(Cp437ToUnicode(byte), out);
  // A terminal in its own 8-bit character set would act on other control codes (SO
  // switches character sets); a blank keeps the picture's columns instead.
  out[0] = (byte < 32 || byte == 127) ? ' ' : static_cast<char>(byte);
  return 1;
}

int Put(char* out, int at, std::string_view bytes) {
  std::memcpy(out + at, bytes.data(), bytes.size());
  return at + static_cast<int>(bytes.size());
}

// ANSI.SYS ignores attribute 2 (dim); a terminal would dim. The field goes, the rest of
// the SGR stays; an SGR of nothing but 2s vanishes (ESC[m would reset everything).
// After 38 or 48 the fields are colour arguments and pass unchanged.
int RenderSgr(std::string_view params, char* out) {
  int n = Put(out, 0, "\x1b[");
  bool kept = false;
  while (true) {
    std::size_t cut = params.find(';');
    std::string_view field = params.substr(0, cut);
    if (field == "38" || field == "48") {
      if (kept) out[n++] = ';';
      n = Put(out, n, params);
      kept = true;
      break;
    }
    bool isTwo = !field.empty() && field.find_first_not_of('0') != std::string_view::npos &&
                 field.substr(field.find_first_not_of('0')) == "2";
    if (!isTwo) {
      if (kept) out[n++] = ';';
      n = Put(out, n, field);
      kept = true;
    }
    if (cut == std::string_view::npos) break;
    params.remove_prefix(cut + 1);
  }
  if (!kept) return 0;
  out[n++] = 'm';
  return n;
}

int FinishSequence(const AnsiRender& render, std::uint8_t final, char* out) {
  std::string_view params(render.params, render.length);
  if (final == 'm') return RenderSgr(params, out);
  int n = Put(out, 0, "\x1b[");
  n = Put(out, n, params);
  out[n++] = static_cast<char>(final);
  if (final == 'J' && params == "2") n = Put(out, n, "\x1b[H");
  return n;
}

}  // namespace

void AnsiRenderStart(AnsiRender& render, bool utf8) {
  render = AnsiRender{};
  render.utf8 = utf8;
}

int AnsiRenderByte(AnsiRender& render, std::uint8_t byte, char* out) {
  switch (render.phase) {
    case kEscape:
      if (byte == '[') {
        render.phase = kSequence;
        render.length = 0;
        return 0;
      }
      out[0] = kEsc;
      if (byte == 27) return 1;
      render.phase = kText;
      return 1 + RenderText(render, byte, out + 1);
    case kSequence:
      if (IsParameterByte(byte)) {
        if (render.length < sizeof render.params) {
          render.params[render.length++] = static_cast<char>(byte);
          return 0;
        }
        // Too long to rewrite: what is held goes out and the rest passes as it comes.
        render.phase = kLongSequence;
        int n = Put(out, 0, "\x1b[");
        n = Put(out, n, std::string_view(render.params, render.length));
        out[n++] = static_cast<char>(byte);
        return n;
      }
      if (IsFinalByte(byte)) {
        render.phase = kText;
        return FinishSequence(render, byte, out);
      }
      break;  // a broken sequence is dropped; the byte counts as text
    case kLongSequence:
      if (IsParameterByte(byte) || IsFinalByte(byte)) {
        if (IsFinalByte(byte)) render.phase = kText;
        out[0] = static_cast<char>(byte);
        return 1;
      }
      break;
    default:
      break;
  }
  render.phase = kText;
  if (byte == 27) {
    render.phase = kEscape;
    return 0;
  }
  return RenderText(render, byte, out);
}

void AnsiRenderText(AnsiRender& render, std::string_view bytes, std::string& out) {
  char piece[kAnsiRenderMaxOut];
  for (char c : bytes) {
    int n = AnsiRenderByte(render, static_cast<std::uint8_t>(c), piece);
    out.append(piece, static_cast<std::size_t>(n));
  }
}

bool LocaleIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  const char* name = nullptr;
  for (const char* candidate : {lcAll, lcCtype, lang}) {
    if (candidate != nullptr && candidate[0] != '\0') {
      name = candidate;
      break;
    }
  }
  if (name == nullptr) return false;
  std::string lower;
  for (const char* p = name; *p != '\0'; ++p) {
    char c = *p;
    lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  }
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}
