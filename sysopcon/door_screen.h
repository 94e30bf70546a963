#pragma once
// One door's local screen as the PC showed it: 80 x 25 cells of a code page 437 byte
// and its attributes, the cursor, the saved cursor, what ANSI.SYS had set. Fed with the
// door's screen bytes (the line wrapped at column 80 and the screen scrolled at row 25
// as on the PC, the sequences read by the shared ANSI.SYS parser), drawn on the sysop's
// terminal from the cells alone, only the cells that differ, in our own sequences:
// nothing the door sent reaches the terminal as it was. The caller owns each screen.

#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/ansi_sys.h"

// The PC's text screen.
constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

// Attributes as the SGR numbers set them: ANSI colour numbers 0-7 and the flags.
struct CellLook {
  std::uint8_t fg = 7;
  std::uint8_t bg = 0;
  std::uint8_t flags = 0;  // kBold, kUnderline, kBlink, kReverse, kConceal
  bool operator==(const CellLook&) const = default;
};

// One place of the screen: the code page 437 byte shown there, and how.
struct Cell {
  std::uint8_t glyph = ' ';
  CellLook look;
  bool operator==(const Cell&) const = default;
};

// The screen: its cells, the cursor (0-based), the saved cursor, the look that new
// text gets.
struct DoorScreen {
  Cell cells[kScreenRows][kScreenColumns];
  int row = 0;
  int column = 0;
  int savedRow = 0;
  int savedColumn = 0;
  CellLook look;
  bool wrap = true;
  bool cursorShown = true;
  std::uint64_t bells = 0;  // BELs so far: the drawer rings when it grew, never per BEL
  AnsiSysParser parser;
};

// A blank screen, the cursor home.
void DoorScreenStart(DoorScreen& screen);
// Takes the door's screen bytes.
void DoorScreenFeed(DoorScreen& screen, std::string_view bytes);
// A screen that the terminal shows nothing known of: drawing against it draws every cell.
void DoorScreenUnknown(DoorScreen& shown);
// Terminal bytes that make the terminal (whose rows 1-25 show `shown`) show `screen`,
// and `shown` becomes `screen`'s cells. `utf8` tells the terminal's character set. No
// bell: DoorScreenTakeBell tells whether one is due.
void DoorScreenDraw(const DoorScreen& screen, DoorScreen& shown, bool utf8, std::string& out);
// True when `screen` has rung since `shown` last took its bells (however often); takes them.
bool DoorScreenTakeBell(const DoorScreen& screen, DoorScreen& shown);
