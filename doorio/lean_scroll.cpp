// The lean filter's scrolls by the terminal (with the option ,margins): a band of held
// rows moved up within margins set to it, where that is shorter than sending its cells.

#include "doorio/lean_parts.h"

#include <string_view>

namespace {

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
      if (!LeanAlike(state, have, Wanted(state, r, c))) ++count;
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
    LeanPut(out, "\x1b[?69h\x1b[");
    LeanPutNumber(out, region.left);
    LeanPut(out, ';');
    LeanPutNumber(out, region.right);
    LeanPut(out, 's');
  }
  LeanPut(out, "\x1b[");
  LeanPutNumber(out, region.top);
  LeanPut(out, ';');
  LeanPutNumber(out, region.bottom);
  LeanPut(out, 'r');
  if (sides) {
    // A terminal with left and right margins (a VT420's kind) scrolls up within them
    // wherever its cursor is.
    LeanPut(out, "\x1b[");
    if (lines != 1) LeanPutNumber(out, lines);
    LeanPut(out, "S\x1b[s\x1b[?69l");
  } else {
    // Within the margins a line feed on the last row scrolls the region alone.
    LeanPut(out, "\x1b[");
    LeanPutNumber(out, region.bottom);
    LeanPut(out, 'H');
    for (int i = 0; i < lines; ++i) LeanPut(out, '\n');
  }
  LeanPut(out, "\x1b[r");
}

}  // namespace

void LeanScrollHeld(LeanState& state, LeanOut& out) {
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
      LeanPut(out, std::string_view(state.colors[pen - 1], state.colorLength[pen - 1]));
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
