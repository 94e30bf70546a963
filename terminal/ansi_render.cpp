#include "terminal/ansi_render.h"

#include <cstring>

#include "terminal/cp437.h"
#include "terminal/utf8.h"

namespace {

// Bytes that a terminal acts on as the PC did; every other control code shows a glyph.
bool PassesAsControl(std::uint8_t byte) {
  return byte == 7 || byte == 8 || byte == 9 || byte == 10 || byte == 13;
}

// Code page 437's 128 to 159 in plain letters: Ç ü é â ä à å ç ê ë è ï î ì Ä Å É æ Æ ô ö
// ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ.
constexpr char kHighLookAlike[] = "CueaaaaceeeiiiAAEaAooouuyOUcLYPf";
static_assert(sizeof kHighLookAlike - 1 == 32, "one letter for each of 128 to 159");

int Put(char* out, int at, std::string_view bytes) {
  std::memcpy(out + at, bytes.data(), bytes.size());
  return at + static_cast<int>(bytes.size());
}

int PutNumber(char* out, int at, int value) {
  char digits[8];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && n < 8);
  while (n > 0) out[at++] = digits[--n];
  return at;
}

// The attributes ANSI.SYS knew, field by field: 0 reset, 1 bold, 4 underline, 5 blink,
// 7 reverse, 8 concealed, 30-37 and 40-47 the colours. Others (2 dim among them) it
// passed over. An SGR of nothing it knew vanishes (ESC[m would reset everything).
int RenderSgr(std::string_view params, char* out) {
  int n = Put(out, 0, "\x1b[");
  bool kept = false;
  while (true) {
    const int value = AnsiSysParam(params, 0, 0);
    const bool known = value == 0 || value == 1 || value == 4 || value == 5 || value == 7 || value == 8 ||
                       (value >= 30 && value <= 37) || (value >= 40 && value <= 47);
    if (known && n < kAnsiRenderMaxOut - 4) {
      if (kept) out[n++] = ';';
      n = PutNumber(out, n, value);
      kept = true;
    }
    const std::size_t cut = params.find(';');
    if (cut == std::string_view::npos) break;
    params.remove_prefix(cut + 1);
  }
  if (!kept) return 0;
  out[n++] = 'm';
  return n;
}

// One sequence that ANSI.SYS executed, for the terminal: numbers rewritten as read, and
// nothing for what a terminal would do otherwise (the cursor report would type into the
// door, key reassignment and video modes have no counterpart).
int RenderSequence(std::string_view params, char final, bool utf8, char* out) {
  switch (final) {
    case 'm': return RenderSgr(params, out);
    case 'H': case 'f': {
      int n = Put(out, 0, "\x1b[");
      n = PutNumber(out, n, AnsiSysParam(params, 0, 1));
      out[n++] = ';';
      n = PutNumber(out, n, AnsiSysParam(params, 1, 1));
      out[n++] = 'H';
      return n;
    }
    case 'A': case 'B': case 'C': case 'D': {
      int n = Put(out, 0, "\x1b[");
      n = PutNumber(out, n, AnsiSysParam(params, 0, 1));
      out[n++] = final;
      return n;
    }
    case 's': return Put(out, 0, "\x1b" "7");
    case 'u': return Put(out, 0, "\x1b" "8");
    case 'J': return AnsiSysParam(params, 0, 0) == 2 ? Put(out, 0, "\x1b[2J\x1b[H") : 0;
    case 'K': return AnsiSysParam(params, 0, 0) == 0 ? Put(out, 0, "\x1b[K") : 0;
    case kGlyphFinal: return AnsiRenderGlyph(utf8, static_cast<std::uint8_t>(AnsiSysParam(params, 0, 0)), out);
    case 'h': case 'l':
      // Of the modes only the line wrap has a terminal counterpart.
      if (AnsiSysParam(params, 0, -1) != 7) return 0;
      return Put(out, 0, final == 'h' ? "\x1b[?7h" : "\x1b[?7l");
    default: return 0;
  }
}

int RenderText(const AnsiRender& render, std::uint8_t byte, char* out) {
  if (PassesAsControl(byte)) {
    out[0] = static_cast<char>(byte);
    return 1;
  }
  return AnsiRenderGlyph(render.utf8, byte, out);
}

}  // namespace

int AnsiRenderGlyph(bool utf8, std::uint8_t byte, char* out) {
  if (utf8) return EncodeUtf8(Cp437ToUnicode(byte), out);
  // A terminal in its own 8-bit character set would act on control codes (SO switches
  // character sets, 155 begins a sequence): a look-alike keeps the picture's columns.
  if (byte < 32 || byte == 127) {
    out[0] = ' ';
  } else if (byte >= 128 && byte < 160) {
    out[0] = kHighLookAlike[byte - 128];
  } else {
    out[0] = static_cast<char>(byte);
  }
  return 1;
}

void AnsiRenderStart(AnsiRender& render, bool utf8) {
  render = AnsiRender{};
  render.utf8 = utf8;
  AnsiSysStart(render.parser);
}

int AnsiRenderByte(AnsiRender& render, std::uint8_t byte, char* out) {
  const AnsiSysAction action = AnsiSysStep(render.parser, byte);
  switch (action.kind) {
    case AnsiSysKind::None: return 0;
    case AnsiSysKind::Plain: return RenderText(render, action.byte, out);
    case AnsiSysKind::Sequence: return RenderSequence(action.params, action.final, render.utf8, out);
    case AnsiSysKind::Shown: break;
  }
  int n = 0;
  for (char c : action.shown) n += AnsiRenderGlyph(render.utf8, static_cast<std::uint8_t>(c), out + n);
  if (action.alsoText) n += RenderText(render, action.byte, out + n);
  return n;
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
