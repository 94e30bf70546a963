#include "doorio/lean_output.h"

#include "doorio/lean_parts.h"

#include <string_view>

namespace {

constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kBell = 7;
constexpr std::uint8_t kDelete = 0x7F;

// Every cell unknown: something went to the screen where the filter cannot tell.
void ForgetCells(LeanState& state) {
  for (auto& row : state.cells) {
    for (LeanCell& cell : row) cell = LeanCell{};
  }
}

// The caller's terminal unknown: cursor, colour and every cell.
void ForgetAll(LeanState& state) {
  // Nothing is held here: every byte that is sent as it comes has sent what was held.
  state.column = state.row = state.sentColumn = state.sentRow = 0;
  state.color = state.sentColor = 0;
  ForgetCells(state);
}

// The cells of row `row` from `column` on are unknown (the whole screen when the
// cursor is not known).
void ForgetRest(LeanState& state, int column, int row) {
  if (row == 0) {
    ForgetAll(state);
    return;
  }
  for (int c = column; c <= kLeanColumns; ++c) state.cells[row - 1][c - 1] = LeanCell{};
}

// The characters the terminal shows in columns `from` to `to` - 1 of `row`, written
// again: a move to the right that costs what they cost. False when one of them is not
// known, not in the terminal's colour or more than one byte on a UTF-8 line.
bool Rewrite(const LeanState& state, int row, int from, int to, LeanOut& out) {
  for (int c = from; c < to; ++c) {
    const LeanCell& cell = state.cells[row - 1][c - 1];
    // A blank that shows only its background shows the same when a blank of that
    // background is written.
    if (!LeanAlike(state, cell, LeanCell{cell.glyph, state.sentColor, false}) || cell.glyph >= 0x80) return false;
    LeanPut(out, static_cast<char>(cell.glyph));
  }
  return true;
}

// An erase from the cursor to the line's end as the terminal makes it: with margins,
// blanks in the background of the colour set (when that is known and shows nothing on
// a blank); otherwise the cells are not known.
void Erase(LeanState& state) {
  const std::uint8_t pen = state.sentColor;
  if (!state.margins || state.sentRow == 0 || pen == 0 || !state.colorPlain[pen - 1]) {
    ForgetRest(state, state.sentColumn, state.sentRow);
    return;
  }
  for (int c = state.sentColumn; c <= kLeanColumns; ++c) state.cells[state.sentRow - 1][c - 1] = LeanCell{' ', pen, true};
}

// The shortest bytes that take the cursor along its row from `from` to `column`.
void Along(LeanOut& out, int from, int column) {
  if (column == from) return;
  if (column == 1) {
    LeanPut(out, '\r');
  } else if (column == from - 1) {
    LeanPut(out, '\b');
  } else {
    LeanPut(out, "\x1b[");
    if (column - from != 1 && from - column != 1) LeanPutNumber(out, column > from ? column - from : from - column);
    LeanPut(out, column > from ? 'C' : 'D');
  }
}

// The shortest bytes that take the terminal's cursor from where it is to where the full
// stream has it; a full position when the terminal's place is not known.
void MoveCursor(LeanState& state, LeanOut& out) {
  if (state.row == 0) return;  // both unknown, and the same
  const int column = state.column;
  const int row = state.row;
  LeanOut best;
  LeanPut(best, "\x1b[");
  LeanPutNumber(best, row);
  if (column != 1) {
    LeanPut(best, ';');
    LeanPutNumber(best, column);
  }
  LeanPut(best, 'H');
  if (state.sentRow != 0) {
    const int from = state.sentColumn;
    LeanOut other;
    const auto consider = [&](const LeanOut& candidate) {
      if (candidate.length < best.length) best = candidate;
    };
    if (row == state.sentRow) {
      if (column == from) return;
      Along(other, from, column);
      consider(other);
      LeanOut again;
      if (column > from && column - from < best.length && Rewrite(state, row, from, column, again)) consider(again);
    } else {
      // A line up or down (within the screen: the margins are always reset), then along it.
      LeanPut(other, "\x1b[");
      const int lines = row > state.sentRow ? row - state.sentRow : state.sentRow - row;
      if (lines != 1) LeanPutNumber(other, lines);
      LeanPut(other, row > state.sentRow ? 'B' : 'A');
      Along(other, from, column);
      consider(other);
      other = LeanOut{};
    }
    if (row == state.sentRow + 1 && state.sentRow < kLeanRows) {
      // CR before LF: a terminal that takes LF as a new line and one that takes it as
      // a line down both end in column 1.
      LeanPut(other, "\r\n");
      LeanOut again = other;
      if (column > 1) {
        LeanPut(other, "\x1b[");
        if (column != 2) LeanPutNumber(other, column - 1);
        LeanPut(other, 'C');
      }
      consider(other);
      if (column > 1 && column + 1 < best.length && Rewrite(state, row, 1, column, again)) consider(again);
    }
  }
  LeanPut(out, std::string_view(best.bytes, static_cast<std::size_t>(best.length)));
  state.sentColumn = column;
  state.sentRow = row;
}

// The full stream's colour set on the terminal, when it is known and differs.
void SetColor(LeanState& state, LeanOut& out) {
  if (state.color == 0 || state.color == state.sentColor) return;
  const int to = state.color - 1;
  const std::string_view whole(state.colors[to], state.colorLength[to]);
  LeanOut change;
  bool shorter = false;
  if (state.sentColor != 0) {
    // The same attributes (bold, faint, blink) as the terminal's: only the colours that
    // differ, each of them given.
    const int from = state.sentColor - 1;
    const std::uint8_t flags = state.colorFlags[to];
    const int fg = state.colorForeground[to];
    const int bg = state.colorBackground[to];
    const bool fgDiffers = fg != state.colorForeground[from];
    const bool bgDiffers = bg != state.colorBackground[from];
    if ((flags & kLeanColorOther) == 0 && flags == state.colorFlags[from] && !(fgDiffers && fg < 0) &&
        !(bgDiffers && bg < 0)) {
      if (fgDiffers || bgDiffers) {
        LeanPut(change, "\x1b[");
        if (fgDiffers) LeanPutNumber(change, 30 + fg);
        if (fgDiffers && bgDiffers) LeanPut(change, ';');
        if (bgDiffers) LeanPutNumber(change, 40 + bg);
        LeanPut(change, 'm');
      }
      shorter = change.length < static_cast<int>(whole.size());
    }
  }
  LeanPut(out, shorter ? std::string_view(change.bytes, static_cast<std::size_t>(change.length)) : whole);
  state.sentColor = state.color;
}

void Emit(LeanState& state, std::uint8_t glyph, LeanOut& out);

// What is held goes out, row by row; the full stream's cursor and colour stay as they
// are.
void SendHeld(LeanState& state, LeanOut& out) {
  if (state.held == 0) return;
  const int column = state.column;
  const int row = state.row;
  const std::uint8_t color = state.color;
  // With margins (a VT terminal) a character written in the last column and the next
  // one at the next row's start leave both where they belong: the terminal wraps.
  int wrapped = 0;
  for (int r = 1; r <= kLeanRows && state.held > 0; ++r) {
    for (int c = 1; c <= kLeanColumns; ++c) {
      LeanCell& pending = state.pending[r - 1][c - 1];
      if (pending.color == 0) continue;
      if (LeanAlike(state, state.cells[r - 1][c - 1], pending)) {
        pending = LeanCell{};
        --state.held;
        continue;
      }
      state.column = c;
      state.row = r;
      state.color = pending.color;
      if (wrapped != 0 && c == 1 && r == wrapped + 1 && state.sentRow == 0) {
        state.sentRow = r;
        state.sentColumn = 1;
      }
      wrapped = state.margins && c == kLeanColumns && r < kLeanRows ? r : 0;
      const std::uint8_t glyph = pending.glyph;
      pending = LeanCell{};
      --state.held;
      Emit(state, glyph, out);
    }
  }
  state.held = 0;
  state.column = column;
  state.row = row;
  state.color = color;
}

// The terminal brought to the full stream's state before a byte that depends on it.
void Catch(LeanState& state, LeanOut& out) {
  SendHeld(state, out);
  MoveCursor(state, out);
  SetColor(state, out);
}

// The sequence's bytes that have not gone out yet.
void SendSequence(LeanState& state, LeanOut& out) {
  for (int i = state.sequenceSent; i < state.sequenceLength; ++i) LeanPut(out, state.sequence[i]);
  state.sequenceSent = state.sequenceLength;
}

void EndSequence(LeanState& state) { state.sequenceLength = state.sequenceSent = 0; }

// A sequence the filter does not take apart goes out whole; afterwards nothing is known
// and every byte goes out as it comes. An ESC that cut it short may begin another.
void SendUnknown(LeanState& state, LeanOut& out) {
  if (state.sequenceSent == 0) Catch(state, out);
  SendSequence(state, out);
  const bool escape = state.sequenceLength > 1 && state.sequence[state.sequenceLength - 1] == kEscape;
  EndSequence(state);
  ForgetAll(state);
  state.passthrough = true;
  if (escape) {
    state.sequence[0] = static_cast<char>(kEscape);
    state.sequenceLength = state.sequenceSent = 1;
  }
}

// The parameters of the CSI sequence: up to two numbers separated by ';'; false when it
// holds anything else.
bool Parameters(const LeanState& state, int& first, int& second, int& count) {
  first = second = -1;
  count = 0;
  int* value = &first;
  for (int i = 2; i < state.sequenceLength - 1; ++i) {
    const char c = state.sequence[i];
    if (c == ';') {
      if (value == &second) return false;
      value = &second;
      continue;
    }
    if (c < '0' || c > '9') return false;
    *value = (*value < 0 ? 0 : *value) * 10 + (c - '0');
    if (*value > 999) return false;
  }
  count = value == &second ? 2 : (first >= 0 ? 1 : 0);
  return true;
}

// A colour sequence that sets everything, made the full stream's colour.
bool TakeColor(LeanState& state) {
  const std::string_view text(state.sequence, static_cast<std::size_t>(state.sequenceLength));
  const std::string_view parameters = text.substr(2, text.size() - 3);
  if (!(parameters.empty() || parameters == "0" || parameters.starts_with("0;"))) return false;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if ((parameters[i] < '0' || parameters[i] > '9') && parameters[i] != ';') return false;
  }
  for (int i = 0; i < state.colorCount; ++i) {
    if (std::string_view(state.colors[i], state.colorLength[i]) == text) {
      state.color = static_cast<std::uint8_t>(i + 1);
      return true;
    }
  }
  if (state.colorCount == kLeanColors) return false;
  const int index = state.colorCount++;
  for (std::size_t i = 0; i < text.size(); ++i) state.colors[index][i] = text[i];
  state.colorLength[index] = static_cast<std::uint8_t>(text.size());
  // What a blank in it shows: its background alone, unless an attribute shows on it.
  int background = -1;
  int foreground = -1;
  std::uint8_t flags = 0;
  bool plain = true;
  int value = 0;
  for (std::size_t i = 0; i <= parameters.size(); ++i) {
    if (i < parameters.size() && parameters[i] != ';') {
      value = value * 10 + (parameters[i] - '0');
      continue;
    }
    if (value >= 40 && value <= 47) {
      background = value - 40;
    } else if (value == 0) {
      background = foreground = -1;
      plain = true;
      flags = static_cast<std::uint8_t>(flags & kLeanColorOther);
    } else if (value == 49) {
      background = -1;
    } else if (value >= 30 && value <= 37) {
      foreground = value - 30;
    } else if (value == 39) {
      foreground = -1;
    } else if (value == 1 || value == 2) {
      flags = static_cast<std::uint8_t>(flags | value);
    } else if (value == 5) {
      flags = static_cast<std::uint8_t>(flags | 4);
      plain = false;
    } else {
      flags = static_cast<std::uint8_t>(flags | kLeanColorOther);
      if (value != 22) plain = false;
    }
    value = 0;
  }
  state.colorBackground[index] = background;
  state.colorPlain[index] = plain;
  state.colorForeground[index] = foreground;
  state.colorFlags[index] = flags;
  state.color = static_cast<std::uint8_t>(index + 1);
  return true;
}

// A whole CSI sequence of the door's own.
void TakeSequence(LeanState& state, LeanOut& out) {
  const char final = state.sequence[state.sequenceLength - 1];
  int first = 0;
  int second = 0;
  int count = 0;
  const bool numbers = state.sequenceSent == 0 && Parameters(state, first, second, count);
  if (numbers && final == 'H') {
    const int row = first <= 0 ? 1 : first;
    const int column = second <= 0 ? 1 : second;
    if (first != 0 && second != 0 && row <= kLeanRows && column <= kLeanColumns) {
      state.row = row;
      state.column = column;
      EndSequence(state);
      return;
    }
  } else if (final == 'm' && state.sequenceSent == 0 && TakeColor(state)) {
    EndSequence(state);
    return;
  } else if (numbers && final == 'K' && (count == 0 || first == 0)) {
    Catch(state, out);
    SendSequence(state, out);
    EndSequence(state);
    Erase(state);
    return;
  }
  SendUnknown(state, out);
}

void SendGlyph(LeanState& state, std::uint8_t glyph, LeanOut& out);

// A character for the screen: left out when its cell holds it in its colour already,
// held while holding.
void TakeGlyph(LeanState& state, std::uint8_t glyph, LeanOut& out) {
  if (state.row != 0 && state.column < kLeanColumns && state.color != 0) {
    const LeanCell& cell = state.cells[state.row - 1][state.column - 1];
    LeanCell& pending = state.pending[state.row - 1][state.column - 1];
    const bool there = LeanAlike(state, cell, LeanCell{glyph, state.color});
    if (pending.color != 0 && (there || !state.holding)) {
      pending = LeanCell{};
      --state.held;
    }
    if (there) {
      ++state.column;
      return;
    }
    if (state.holding) {
      if (pending.color == 0) ++state.held;
      pending = LeanCell{glyph, state.color};
      ++state.column;
      return;
    }
  }
  SendGlyph(state, glyph, out);
}

// The character goes out at the full stream's cursor in its colour, after what is held.
void SendGlyph(LeanState& state, std::uint8_t glyph, LeanOut& out) {
  SendHeld(state, out);
  Emit(state, glyph, out);
}

// The cursor after a character written at its known place. Terminals differ at the
// last column (a wrap at once, or one held back), and the last one of the screen may
// scroll it: the place is then unknown, and on the last row the screen too.
void StepRight(LeanState& state) {
  if (state.column == kLeanColumns) {
    if (state.row == kLeanRows) {
      ForgetAll(state);
    } else {
      state.column = state.row = state.sentColumn = state.sentRow = 0;
    }
    return;
  }
  state.sentColumn = ++state.column;
}

void Emit(LeanState& state, std::uint8_t glyph, LeanOut& out) {
  const bool known = state.row != 0;
  MoveCursor(state, out);
  SetColor(state, out);
  LeanPut(out, static_cast<char>(glyph));
  if (!known) {
    // It landed where the filter cannot tell (after the last column, say).
    ForgetCells(state);
    return;
  }
  state.cells[state.row - 1][state.column - 1] = LeanCell{glyph, state.color};
  StepRight(state);
}

// With margins (a VT terminal), where a sequence may end for the terminal before its
// final byte and what follows shows: at an intermediate byte, or a private marker
// (< = > ?) after the first parameter byte. The filter then follows it no further.
bool VtBreaks(const LeanState& state, std::uint8_t byte) {
  if (!state.margins || state.sequenceLength < 3) return false;
  return (byte >= 0x20 && byte <= 0x2F) || (byte >= 0x3C && byte <= 0x3F && state.sequenceLength > 3);
}

// A byte sent as it is, outside a sequence, with the margins option: the terminal's
// cursor and cells as it leaves them (the full stream's are the same while unsure).
void Track(LeanState& state, std::uint8_t byte) {
  if (state.row == 0) {
    // A character or a line feed at a place not known may land on any cell, or scroll.
    if (byte != '\r' && byte != '\b' && byte != kBell) ForgetCells(state);
    return;
  }
  if (byte >= 0x20 && byte != 0x7F) {
    state.cells[state.row - 1][state.column - 1] = LeanCell{byte, state.sentColor};
    StepRight(state);
  } else if (byte == '\r') {
    state.column = state.sentColumn = 1;
  } else if (byte == '\n' && state.row < kLeanRows) {
    state.sentRow = ++state.row;
  } else if (byte == '\b') {
    if (state.column > 1) state.sentColumn = --state.column;
  } else if (byte != kBell && byte != kDelete) {
    ForgetAll(state);
  }
}

// A whole sequence sent as it is, with the margins option: a colour that sets
// everything and an erase to the line's end are followed; after anything else nothing
// is known.
void TrackSequence(LeanState& state) {
  const char final = state.sequence[state.sequenceLength - 1];
  int first = 0;
  int second = 0;
  int count = 0;
  if (final == 'm' && TakeColor(state)) {
    state.sentColor = state.color;
    return;
  }
  if (final == 'K' && Parameters(state, first, second, count) && (count == 0 || first == 0)) {
    if (state.row != 0) Erase(state);
    return;
  }
  ForgetAll(state);
}

}  // namespace

void LeanReset(LeanState& state, bool margins, bool sideMargins) {
  state = LeanState{};
  state.margins = margins;
  state.sideMargins = margins && sideMargins;
}

void LeanPlaceCursor(LeanState& state, LeanOut& out) {
  out.length = 0;
  state.holding = false;
  if (state.margins && state.held > 2 * kLeanColumns) LeanScrollHeld(state, out);
  SendHeld(state, out);
  if (state.sequenceLength == 0) MoveCursor(state, out);
}

void LeanHold(LeanState& state) { state.holding = true; }

bool LeanColorInPlace(const LeanState& state) { return state.color == state.sentColor; }

void LeanFullStreamSent(LeanState& state) {
  state.sentColor = state.color;
  state.sentColumn = state.column;
  state.sentRow = state.row;
}

// Unsure: the byte goes out as it is. A whole cursor position (the door's or a screen
// file's, sent as it is too) makes the filter sure of the cursor again.
void PassThrough(LeanState& state, std::uint8_t byte, LeanOut& out) {
  LeanPut(out, static_cast<char>(byte));
  if (state.sequenceLength == 0) {
    if (byte == kEscape) {
      state.sequence[0] = static_cast<char>(byte);
      state.sequenceLength = state.sequenceSent = 1;
    } else if (state.margins) {
      Track(state, byte);
    }
    return;
  }
  state.sequence[state.sequenceLength++] = static_cast<char>(byte);
  state.sequenceSent = state.sequenceLength;
  const bool broken = (state.sequenceLength == 2 && byte != '[') || VtBreaks(state, byte) ||
                      (state.sequenceLength > 2 && (byte < 0x20 || byte > 0x7E)) ||
                      (state.sequenceLength == kLeanSequenceMax && !(byte >= 0x40 && byte <= 0x7E));
  if (broken) {
    if (state.margins) ForgetAll(state);
    EndSequence(state);
    if (byte == kEscape) {
      state.sequence[0] = static_cast<char>(byte);
      state.sequenceLength = state.sequenceSent = 1;
    }
    return;
  }
  if (state.sequenceLength < 3 || byte < 0x40 || byte > 0x7E) return;
  int first = 0;
  int second = 0;
  int count = 0;
  if (byte == 'H' && Parameters(state, first, second, count)) {
    const int row = first <= 0 ? 1 : first;
    const int column = second <= 0 ? 1 : second;
    if (first != 0 && second != 0 && row <= kLeanRows && column <= kLeanColumns) {
      state.passthrough = false;
      state.row = state.sentRow = row;
      state.column = state.sentColumn = column;
    } else if (state.margins) {
      ForgetAll(state);
    }
  } else if (state.margins) {
    TrackSequence(state);
  }
  EndSequence(state);
}

void LeanByte(LeanState& state, std::uint8_t byte, bool screenFile, LeanOut& out) {
  out.length = 0;
  if (state.passthrough) {
    PassThrough(state, byte, out);
    return;
  }
  // A screen file's byte: what the filter holds goes out first, then every byte as it
  // comes, the screen file's sequences followed for the cursor.
  if (screenFile && state.sequenceSent == 0) {
    Catch(state, out);
    SendSequence(state, out);
    const int length = state.sequenceLength;
    EndSequence(state);
    if (state.margins) {
      // Followed: what the terminal has is what was sent, cursor and colour included.
      if (state.color != state.sentColor) state.color = state.sentColor = 0;
    } else {
      ForgetAll(state);
    }
    state.passthrough = true;
    // A sequence of the door's that the screen file goes on with is followed as one.
    for (int i = 0; i < length; ++i) {
      LeanOut ignored;
      PassThrough(state, static_cast<std::uint8_t>(state.sequence[i]), ignored);
    }
    PassThrough(state, byte, out);
    return;
  }
  // The door's own sequence, taken whole before anything of it goes out.
  if (state.sequenceLength > 0) {
    state.sequence[state.sequenceLength++] = static_cast<char>(byte);
    if (state.sequenceLength == 2) {
      if (byte != '[') SendUnknown(state, out);
      return;
    }
    if (byte >= 0x40 && byte <= 0x7E) {
      TakeSequence(state, out);
    } else if (byte < 0x20 || byte > 0x3F || state.sequenceLength == kLeanSequenceMax || VtBreaks(state, byte)) {
      SendUnknown(state, out);
    }
    return;
  }
  if (byte == kEscape) {
    state.sequence[0] = static_cast<char>(byte);
    state.sequenceLength = 1;
    state.sequenceSent = 0;
    return;
  }
  if (byte == kDelete && state.margins) {
    // A VT terminal does nothing with DEL (PuTTY's Backspace, typed without ,keys).
    LeanPut(out, static_cast<char>(byte));
    return;
  }
  if (byte < 0x20 || byte == kDelete) {
    Catch(state, out);
    if (byte == kBell) {
      LeanPut(out, static_cast<char>(byte));
      return;
    }
    ForgetAll(state);
    state.passthrough = true;
    PassThrough(state, byte, out);
    return;
  }
  TakeGlyph(state, byte, out);
}
