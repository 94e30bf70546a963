/*
 * Keeps a door's screen as a grid of cells and brings a terminal up to date from that grid. Fed
 * bytes pass through the parser, which sorts them into plain text, complete sequences and held
 * bytes to be shown; the first two move the cursor, change the look or write cells, the last only
 * write glyphs. Drawing compares the grid with a second one that records what the terminal shows,
 * sends the differences and updates that record. The record must therefore belong to one terminal
 * and be reset whenever that terminal's contents are no longer known.
 */
#include "sysopcon/door_screen.h"

#include "terminal/ansi_render.h"

namespace {

// Bits of CellLook::flags, not SGR numbers: SetLook sets them from the numbers and PutLook turns
// them back.
constexpr std::uint8_t kBold = 1;
constexpr std::uint8_t kUnderline = 2;
constexpr std::uint8_t kBlink = 4;
constexpr std::uint8_t kReverse = 8;
constexpr std::uint8_t kConceal = 16;

int Clamp(int value, int low, int high) { return value < low ? low : (value > high ? high : value); }

// Clears from `from` up to but not including `to`. The blanks take the current look, so a cleared
// area gets the background colour in force.
void ClearCells(DoorScreen& screen, int row, int from, int to) {
  for (int column = from; column < to; ++column) screen.cells[row][column] = Cell{' ', screen.look};
}

// The column stays as it is; only CR or a wrap returns it to 0. On the bottom row the cells move
// up and the cursor stays.
void LineDown(DoorScreen& screen) {
  if (screen.row < kScreenRows - 1) {
    ++screen.row;
    return;
  }
  for (int row = 1; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) screen.cells[row - 1][column] = screen.cells[row][column];
  }
  ClearCells(screen, kScreenRows - 1, 0, kScreenColumns);
}

void PutGlyph(DoorScreen& screen, std::uint8_t byte);

void PutText(DoorScreen& screen, std::uint8_t byte) {
  switch (byte) {
    case 7: ++screen.bells; return;
    case 8: if (screen.column > 0) --screen.column; return;
    // Tab moves to the next multiple of 8 without writing cells: column 10 goes to 16, and 75
    // stops at 79 instead of 80.
    case 9: screen.column = Clamp((screen.column / 8 + 1) * 8, 0, kScreenColumns - 1); return;
    case 10: LineDown(screen); return;
    case 13: screen.column = 0; return;
    default: break;
  }
  PutGlyph(screen, byte);
}

// Writes any byte as a glyph, control codes included. The wrap comes at once after column 79, so
// the column never reaches 80; with wrap off the cursor stays there and the next glyph overwrites
// the cell.
void PutGlyph(DoorScreen& screen, std::uint8_t byte) {
  screen.cells[screen.row][screen.column] = Cell{byte, screen.look};
  if (screen.column < kScreenColumns - 1) {
    ++screen.column;
  } else if (screen.wrap) {
    screen.column = 0;
    LineDown(screen);
  }
}

void SetLook(DoorScreen& screen, std::string_view params) {
  // Takes the parameters from left to right, cutting off one each time, so order counts: 1;0;33
  // ends as plain yellow because the 0 drops the bold.
  while (true) {
    const int value = AnsiSysParam(params, 0, 0);
    CellLook& look = screen.look;
    if (value == 0) look = CellLook{};
    if (value == 1) look.flags |= kBold;
    if (value == 4) look.flags |= kUnderline;
    if (value == 5) look.flags |= kBlink;
    if (value == 7) look.flags |= kReverse;
    if (value == 8) look.flags |= kConceal;
    if (value >= 30 && value <= 37) look.fg = static_cast<std::uint8_t>(value - 30);
    if (value >= 40 && value <= 47) look.bg = static_cast<std::uint8_t>(value - 40);
    const std::size_t cut = params.find(';');
    if (cut == std::string_view::npos) return;
    params.remove_prefix(cut + 1);
  }
}

void RunSequence(DoorScreen& screen, std::string_view params, char final) {
  const int first = AnsiSysParam(params, 0, 1);
  // A move by 0 counts as a move by 1.
  const int count = first < 1 ? 1 : first;
  switch (final) {
    case 'H': case 'f':
      // Positions arrive 1-based and are clamped before 1 is taken off, so row 30 lands on index
      // 24 and the cell indexes stay in range.
      screen.row = Clamp(AnsiSysParam(params, 0, 1), 1, kScreenRows) - 1;
      screen.column = Clamp(AnsiSysParam(params, 1, 1), 1, kScreenColumns) - 1;
      break;
    case 'A': screen.row = Clamp(screen.row - count, 0, kScreenRows - 1); break;
    case 'B': screen.row = Clamp(screen.row + count, 0, kScreenRows - 1); break;
    case 'C': screen.column = Clamp(screen.column + count, 0, kScreenColumns - 1); break;
    case 'D': screen.column = Clamp(screen.column - count, 0, kScreenColumns - 1); break;
    case 's': screen.savedRow = screen.row; screen.savedColumn = screen.column; break;
    case 'u': screen.row = screen.savedRow; screen.column = screen.savedColumn; break;
    case 'J':
      // Only parameter 2 clears, and it also homes the cursor.
      if (AnsiSysParam(params, 0, 0) != 2) break;
      for (int row = 0; row < kScreenRows; ++row) ClearCells(screen, row, 0, kScreenColumns);
      screen.row = screen.column = 0;
      break;
    case 'K':
      if (AnsiSysParam(params, 0, 0) == 0) ClearCells(screen, screen.row, screen.column, kScreenColumns);
      break;
    case 'm': SetLook(screen, params); break;
    // Goes round PutText, so a code such as 7 or 13 is drawn here instead of acting.
    case kGlyphFinal: PutGlyph(screen, static_cast<std::uint8_t>(AnsiSysParam(params, 0, 0))); break;
    case 'h': case 'l':
      if (AnsiSysParam(params, 0, -1) == 7) screen.wrap = final == 'h';
      if (params == "?25") screen.cursorShown = final == 'h';
      break;
    default: break;
  }
}

void PutNumber(std::string& out, int value) { out += std::to_string(value); }

void PutLook(std::string& out, const CellLook& look) {
  // The leading 0 switches off whatever was set before, so the result does not depend on the
  // terminal's earlier look. Bold with fg 3 and bg 1 gives 0;1;33;41.
  out += "\x1b[0";
  if (look.flags & kBold) out += ";1";
  if (look.flags & kUnderline) out += ";4";
  if (look.flags & kBlink) out += ";5";
  if (look.flags & kReverse) out += ";7";
  if (look.flags & kConceal) out += ";8";
  out += ";3";
  PutNumber(out, look.fg);
  out += ";4";
  PutNumber(out, look.bg);
  out += 'm';
}

}  // namespace

void DoorScreenStart(DoorScreen& screen) {
  screen = DoorScreen{};
  AnsiSysStart(screen.parser);
}

void DoorScreenFeed(DoorScreen& screen, std::string_view bytes) {
  for (char c : bytes) {
    const AnsiSysAction action = AnsiSysStep(screen.parser, static_cast<std::uint8_t>(c));
    if (action.kind == AnsiSysKind::Plain) PutText(screen, action.byte);
    if (action.kind == AnsiSysKind::Sequence) RunSequence(screen, action.params, action.final);
    if (action.kind != AnsiSysKind::Shown) continue;
    // What ANSI.SYS did not execute it showed, glyph by glyph, ESC as its arrow.
    for (char held : action.shown) PutGlyph(screen, static_cast<std::uint8_t>(held));
    // The byte that broke off the sequence can still be text of its own, and then it acts as usual
    // after the held ones.
    if (action.alsoText) PutText(screen, action.byte);
  }
}

void DoorScreenUnknown(DoorScreen& shown) {
  shown = DoorScreen{};
  for (auto& row : shown.cells) {
    // SetLook stores only colours 0 to 7, so a look of 255 equals no cell of a fed screen.
    for (Cell& cell : row) cell = Cell{0, CellLook{255, 255, 255}};
  }
}

void DoorScreenDraw(const DoorScreen& screen, DoorScreen& shown, bool utf8, std::string& out) {
  // Also tells further down whether any cell was drawn, since the first one drawn always sets it.
  bool lookKnown = false;
  CellLook current;
  for (int row = 0; row < kScreenRows; ++row) {
    int next = -1;  // the column the terminal's cursor stands at in this row, -1: unknown
    for (int column = 0; column < kScreenColumns; ++column) {
      const Cell& want = screen.cells[row][column];
      if (shown.cells[row][column] == want) continue;
      // The last cell of the last row is drawn too: the terminal does not scroll for it.
      if (next != column) {
        out += "\x1b[";
        PutNumber(out, row + 1);
        out += ';';
        PutNumber(out, column + 1);
        out += 'H';
      }
      if (!lookKnown || !(current == want.look)) {
        PutLook(out, want.look);
        current = want.look;
        lookKnown = true;
      }
      char glyph[4];
      out.append(glyph, static_cast<std::size_t>(AnsiRenderGlyph(utf8, want.glyph, glyph)));
      shown.cells[row][column] = want;
      next = column + 1 < kScreenColumns ? column + 1 : -1;
    }
  }
  // The cursor where the door has it: after drawing, or when it moved; a screen that
  // did not change costs nothing.
  if (lookKnown || screen.row != shown.row || screen.column != shown.column) {
    out += "\x1b[";
    PutNumber(out, screen.row + 1);
    out += ';';
    PutNumber(out, screen.column + 1);
    out += 'H';
  }
  // Drawing leaves the look of the last cell drawn on the terminal, so the door's own look is put
  // back.
  if (lookKnown || screen.look != shown.look) PutLook(out, screen.look);
  shown.look = screen.look;
  shown.row = screen.row;
  shown.column = screen.column;
  if (screen.cursorShown != shown.cursorShown) out += screen.cursorShown ? "\x1b[?25h" : "\x1b[?25l";
  shown.cursorShown = screen.cursorShown;
}

bool DoorScreenTakeBell(const DoorScreen& screen, DoorScreen& shown) {
  // Any number of BELs since the last call gives one ring. DoorScreenDraw leaves this count alone,
  // so drawing first loses no bell.
  const bool rang = screen.bells != shown.bells;
  shown.bells = screen.bells;
  return rang;
}
