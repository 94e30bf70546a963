/*
 * Splits a byte stream into text, whole sequences and bytes to show. AnsiSysStep moves through
 * three phases and gathers an open sequence in the parser's held buffer; at a final byte Known
 * decides whether it goes out as a sequence or is shown. Results are views into that buffer, so a
 * caller uses them up before it steps the same parser again. AnsiSysParam reads the numbers out of
 * such a view.
 */
#include "terminal/ansi_sys.h"

namespace {

enum Phase : std::uint8_t { kText, kEscape, kSequence };

constexpr std::uint8_t kEsc = 27;

bool IsParameterByte(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }
bool IsFinalByte(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

// Empty parameters pass too, so ESC [ H and ESC [ m count as sequences.
bool Numbers(std::string_view params) {
  for (char c : params) {
    if (!(c >= '0' && c <= '9') && c != ';') return false;
  }
  return true;
}

bool Known(std::string_view params, char final) {
  switch (final) {
    case 'H': case 'f': case 'A': case 'B': case 'C': case 'D':
    case 's': case 'u': case 'J': case 'K': case 'm': case 'n': case 'p':
      return Numbers(params);
    case 'h': case 'l':
      if (!params.empty() && (params.front() == '=' || params.front() == '?')) params.remove_prefix(1);
      return Numbers(params);
    case kGlyphFinal:
      // The door's own: no ANSI.SYS sequence, so no screen file of the PC's days holds it.
      return params.size() > 1 && params.front() == '=' && Numbers(params.substr(1));
    default:
      return false;
  }
}

AnsiSysAction ShowHeld(AnsiSysParser& parser) {
  AnsiSysAction action;
  action.kind = AnsiSysKind::Shown;
  action.shown = std::string_view(parser.held, parser.length);
  parser.phase = kText;
  return action;
}

void Hold(AnsiSysParser& parser, std::uint8_t byte) { parser.held[parser.length++] = static_cast<char>(byte); }

}  // namespace

void AnsiSysStart(AnsiSysParser& parser) { parser = AnsiSysParser{}; }

AnsiSysAction AnsiSysStep(AnsiSysParser& parser, std::uint8_t byte) {
  AnsiSysAction action;
  if (parser.phase == kText) {
    if (byte == kEsc) {
      parser.phase = kEscape;
      parser.length = 0;
      Hold(parser, byte);
      return action;
    }
    action.kind = AnsiSysKind::Plain;
    action.byte = byte;
    return action;
  }
  if (parser.phase == kEscape && byte == '[') {
    parser.phase = kSequence;
    Hold(parser, byte);
    return action;
  }
  // ESC and [ take two of the 42 places, so 40 parameter bytes fit; a 41st ends the attempt, and
  // the held run is shown with that byte following as text.
  if (parser.phase == kSequence && IsParameterByte(byte) && parser.length < sizeof parser.held) {
    Hold(parser, byte);
    return action;
  }
  if (parser.phase == kSequence && IsFinalByte(byte)) {
    const std::string_view params(parser.held + 2, parser.length - 2u);
    if (Known(params, static_cast<char>(byte))) {
      parser.phase = kText;
      action.kind = AnsiSysKind::Sequence;
      action.params = params;
      action.final = static_cast<char>(byte);
      return action;
    }
    // An unknown final joins the run it ended: ESC [ 5 x comes out as four shown bytes. With held
    // full it follows as text instead.
    if (parser.length < sizeof parser.held) {
      Hold(parser, byte);
      return ShowHeld(parser);
    }
  }
  // No sequence of ANSI.SYS: what was held shows, and the byte goes on as text, or
  // begins the next sequence.
  action = ShowHeld(parser);
  if (byte == kEsc) {
    // The new sequence's ESC lands on the held ESC at the front: `shown` stays as it was.
    parser.phase = kEscape;
    parser.length = 0;
    Hold(parser, byte);
    return action;
  }
  action.alsoText = true;
  action.byte = byte;
  return action;
}

// With params 5;10, index 1 cuts past the first ';' and gives 10, while index 2 finds no further
// ';' and gives the fallback.
int AnsiSysParam(std::string_view params, int index, int fallback) {
  if (!params.empty() && (params.front() == '=' || params.front() == '?')) params.remove_prefix(1);
  for (int i = 0; i < index; ++i) {
    const std::size_t cut = params.find(';');
    if (cut == std::string_view::npos) return fallback;
    params.remove_prefix(cut + 1);
  }
  const std::size_t end = params.find(';');
  const std::string_view field = params.substr(0, end);
  if (field.empty()) return fallback;
  int value = 0;
  for (char c : field) {
    // Digits that come after the value reaches 100000 are ignored, so it stays at 999999 or less
    // and cannot overflow.
    if (value < 100000) value = value * 10 + (c - '0');
  }
  return value;
}
