#include "doorio/lean_output.h"

#include <string_view>

namespace {

constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kBell = 7;
constexpr std::uint8_t kDelete = 0x7F;

void Put(LeanOut& out, char byte) {
  if (out.length == kLeanOutMax && out.drain != nullptr) {
    out.drain(out.bytes, out.length, out.context);
    out.length = 0;
  }
  if (out.length < kLeanOutMax) out.bytes[out.length++] = byte;
}

void Put(LeanOut& out, std::string_view bytes) {
  for (const char byte : bytes) Put(out, byte);
}

void PutNumber(LeanOut& out, int value) {
  char digits[8];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && count < 8);
  while (count > 0) Put(out, digits[--count]);
}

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
  for (auto& row : state.cells) {
    for (LeanCell& cell : row) cell = LeanCell{};
  }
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

// True when the terminal's cell `have` shows what `want` shows: the same character in
// the same colour, or a blank the terminal made where a blank of the same background
// is wanted.
bool Alike(const LeanState& state, const LeanCell& have, const LeanCell& want) {
  if (have.color == 0 || want.color == 0 || have.glyph != want.glyph) return false;
  if (have.color == want.color && !have.erased) return true;
  // With margins (a VT terminal) a blank of a plain colour shows its background alone,
  // whatever its foreground.
  if (want.glyph != ' ' || (!have.erased && !state.margins)) return false;
  const int a = have.color - 1;
  const int b = want.color - 1;
  return state.colorPlain[a] && state.colorPlain[b] && state.colorBackground[a] == state.colorBackground[b];
}

// The characters the terminal shows in columns `from` to `to` - 1 of `row`, written
// again: a move to the right that costs what they cost. False when one of them is not
// known, not in the terminal's colour or more than one byte on a UTF-8 line.
bool Rewrite(const LeanState& state, int row, int from, int to, LeanOut& out) {
  for (int c = from; c < to; ++c) {
    const LeanCell& cell = state.cells[row - 1][c - 1];
    // A blank that shows only its background shows the same when a blank of that
    // background is written.
    if (!Alike(state, cell, LeanCell{cell.glyph, state.sentColor, false}) || cell.glyph >= 0x80) return false;
    Put(out, static_cast<char>(cell.glyph));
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
    Put(out, '\r');
  } else if (column == from - 1) {
    Put(out, '\b');
  } else {
    Put(out, "\x1b[");
    if (column - from != 1 && from - column != 1) PutNumber(out, column > from ? column - from : from - column);
    Put(out, column > from ? 'C' : 'D');
  }
}

// The shortest bytes that take the terminal's cursor from where it is to where the full
// stream has it; a full position when the terminal's place is not known.
void MoveCursor(LeanState& state, LeanOut& out) {
  if (state.row == 0) return;  // both unknown, and the same
  const int column = state.column;
  const int row = state.row;
  LeanOut best;
  Put(best, "\x1b[");
  PutNumber(best, row);
  if (column != 1) {
    Put(best, ';');
    PutNumber(best, column);
  }
  Put(best, 'H');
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
      Put(other, "\x1b[");
      const int lines = row > state.sentRow ? row - state.sentRow : state.sentRow - row;
      if (lines != 1) PutNumber(other, lines);
      Put(other, row > state.sentRow ? 'B' : 'A');
      Along(other, from, column);
      consider(other);
      other = LeanOut{};
    }
    if (row == state.sentRow + 1 && state.sentRow < kLeanRows) {
      // CR before LF: a terminal that takes LF as a new line and one that takes it as
      // a line down both end in column 1.
      Put(other, "\r\n");
      LeanOut again = other;
      if (column > 1) {
        Put(other, "\x1b[");
        if (column != 2) PutNumber(other, column - 1);
        Put(other, 'C');
      }
      consider(other);
      if (column > 1 && column + 1 < best.length && Rewrite(state, row, 1, column, again)) consider(again);
    }
  }
  Put(out, std::string_view(best.bytes, static_cast<std::size_t>(best.length)));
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
        Put(change, "\x1b[");
        if (fgDiffers) PutNumber(change, 30 + fg);
        if (fgDiffers && bgDiffers) Put(change, ';');
        if (bgDiffers) PutNumber(change, 40 + bg);
        Put(change, 'm');
      }
      shorter = change.length < static_cast<int>(whole.size());
    }
  }
  Put(out, shorter ? std::string_view(change.bytes, static_cast<std::size_t>(change.length)) : whole);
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
      if (Alike(state, state.cells[r - 1][c - 1], pending)) {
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
  for (int i = state.sequenceSent; i < state.sequenceLength; ++i) Put(out, state.sequence[i]);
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
    const bool there = Alike(state, cell, LeanCell{glyph, state.color});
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
  Put(out, static_cast<char>(glyph));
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

// What the full stream wants in a cell: what is held for it, or what it shows.
const LeanCell& Wanted(const LeanState& state, int row, int column) {
  const LeanCell& pending = state.pending[row - 1][column - 1];
  return pending.color != 0 ? pending : state.cells[row - 1][column - 1];
}

// The part of the screen that a scroll moves: rows `top` to `bottom`, columns `left` to
// `right`.
struct Region {
  int top = 0, bottom = 0, left = 1, right = kLeanColumns;
};

// The cells of `region` that would have to be sent after the terminal scrolled it up by
// `lines` with `pen` set (0 lines: not scrolled).
int CellsToSend(const LeanState& state, const Region& region, int lines, std::uint8_t pen) {
  int count = 0;
  for (int r = region.top; r <= region.bottom; ++r) {
    for (int c = region.left; c <= region.right; ++c) {
      const LeanCell have =
          r + lines <= region.bottom ? state.cells[r + lines - 1][c - 1] : LeanCell{' ', pen, true};
      if (!Alike(state, have, Wanted(state, r, c))) ++count;
    }
  }
  return count;
}

// True when `region` is narrower than the screen: it needs left and right margins.
bool Narrow(const Region& region) { return region.left != 1 || region.right != kLeanColumns; }

// The bytes that scroll `region` up by `lines` within margins set to it and reset at
// once. Setting and resetting margins homes the cursor on some terminals and not on
// others.
void PutScroll(LeanOut& out, const Region& region, int lines) {
  const bool sides = Narrow(region);
  if (sides) {
    // Left and right margins are set by CSI s only while their mode is on; CSI s
    // without numbers resets them before the mode goes off again.
    Put(out, "\x1b[?69h\x1b[");
    PutNumber(out, region.left);
    Put(out, ';');
    PutNumber(out, region.right);
    Put(out, 's');
  }
  Put(out, "\x1b[");
  PutNumber(out, region.top);
  Put(out, ';');
  PutNumber(out, region.bottom);
  Put(out, 'r');
  if (sides) {
    // A terminal with left and right margins (a VT420's kind) scrolls up within them
    // wherever its cursor is.
    Put(out, "\x1b[");
    if (lines != 1) PutNumber(out, lines);
    Put(out, "S\x1b[s\x1b[?69l");
  } else {
    // Within the margins a line feed on the last row scrolls the region alone.
    Put(out, "\x1b[");
    PutNumber(out, region.bottom);
    Put(out, 'H');
    for (int i = 0; i < lines; ++i) Put(out, '\n');
  }
  Put(out, "\x1b[r");
}

// Scrolls the held rows by the terminal where that costs less than sending them: each
// band of rows with held cells whose every cell is known (with left and right margins:
// every cell of the columns held in it), moved up by the number of rows that leaves the
// fewest cells to send, within margins set to the band and reset at once. The cells
// that then differ stay held and go out after it.
void Scroll(LeanState& state, LeanOut& out) {
  for (int top = 1; top <= kLeanRows; ++top) {
    int bottom = top;
    const auto heldIn = [&](int row) {
      for (int c = 1; c <= kLeanColumns; ++c) {
        if (state.pending[row - 1][c - 1].color != 0) return true;
      }
      return false;
    };
    if (!heldIn(top)) continue;
    while (bottom < kLeanRows && heldIn(bottom + 1)) ++bottom;
    Region region{top, bottom};
    top = bottom;
    if (region.bottom - region.top < 2) continue;
    if (state.sideMargins) {
      // As wide as the columns held in the band.
      region.left = kLeanColumns;
      region.right = 1;
      for (int r = region.top; r <= region.bottom; ++r) {
        for (int c = 1; c <= kLeanColumns; ++c) {
          if (state.pending[r - 1][c - 1].color == 0) continue;
          if (c < region.left) region.left = c;
          if (c > region.right) region.right = c;
        }
      }
      // Margins one column wide are refused by the terminals: the whole rows then.
      if (region.right <= region.left) region = Region{region.top, region.bottom};
    }
    // The pen of the blank rows: that of the blanks held last in the band (the pane's).
    std::uint8_t pen = 0;
    bool known = true;
    for (int r = region.top; r <= region.bottom && known; ++r) {
      for (int c = region.left; c <= region.right; ++c) {
        const LeanCell& want = Wanted(state, r, c);
        if (want.color == 0) {
          known = false;
          break;
        }
        const LeanCell& held = state.pending[r - 1][c - 1];
        if (held.color != 0 && held.glyph == ' ' && state.colorPlain[held.color - 1]) pen = held.color;
      }
    }
    if (!known || pen == 0) continue;
    int bestLines = 0;
    int bestCost = CellsToSend(state, region, 0, pen);
    for (int lines = 1; lines <= region.bottom - region.top; ++lines) {
      // The pen, the scroll and a position after it (for a scroll of whole rows, the
      // margins, a position, the line feeds, the reset and a position after: 24 + lines).
      LeanOut scroll;
      if (Narrow(region)) PutScroll(scroll, region, lines);
      const int overhead = (pen != state.sentColor ? state.colorLength[pen - 1] : 0) +
                           (Narrow(region) ? scroll.length + 6 : 24 + lines);
      const int cost = CellsToSend(state, region, lines, pen) + overhead;
      if (cost < bestCost) {
        bestCost = cost;
        bestLines = lines;
      }
    }
    if (bestLines == 0) continue;
    // Every cell of the region is held from now on; those the scroll leaves right are
    // dropped when they go out.
    for (int r = region.top; r <= region.bottom; ++r) {
      for (int c = region.left; c <= region.right; ++c) {
        LeanCell& pending = state.pending[r - 1][c - 1];
        if (pending.color != 0) continue;
        pending = state.cells[r - 1][c - 1];
        pending.erased = false;
        ++state.held;
      }
    }
    if (pen != state.sentColor) {
      Put(out, std::string_view(state.colors[pen - 1], state.colorLength[pen - 1]));
      state.sentColor = pen;
    }
    PutScroll(out, region, bestLines);
    for (int r = region.top; r <= region.bottom; ++r) {
      for (int c = region.left; c <= region.right; ++c) {
        state.cells[r - 1][c - 1] =
            r + bestLines <= region.bottom ? state.cells[r + bestLines - 1][c - 1] : LeanCell{' ', pen, true};
      }
    }
    state.sentRow = state.sentColumn = 0;
  }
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
  if (state.margins && state.held > 2 * kLeanColumns) Scroll(state, out);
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
  Put(out, static_cast<char>(byte));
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
    Put(out, static_cast<char>(byte));
    return;
  }
  if (byte < 0x20 || byte == kDelete) {
    Catch(state, out);
    if (byte == kBell) {
      Put(out, static_cast<char>(byte));
      return;
    }
    ForgetAll(state);
    state.passthrough = true;
    PassThrough(state, byte, out);
    return;
  }
  TakeGlyph(state, byte, out);
}
