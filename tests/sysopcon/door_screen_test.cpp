// A door's screen in the console: the PC's rules for text, wrap and scroll, the
// sequences ANSI.SYS executed, everything else shown as glyphs; drawn on a terminal
// (read back through a terminal emulator) with none but the console's own sequences.

#include <limits>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "sysopcon/door_screen.h"
#include "tests/support/screen.h"

namespace {

std::string RowText(const DoorScreen& screen, int row) {
  std::string text;
  for (const Cell& cell : screen.cells[row - 1]) text += static_cast<char>(cell.glyph);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

DoorScreen Fed(std::string_view bytes) {
  DoorScreen screen;
  DoorScreenStart(screen);
  DoorScreenFeed(screen, bytes);
  return screen;
}

TEST(DoorScreen, TextFollowsThePcsRules) {
  struct Case {
    const char* name;
    std::string bytes;
    int row;
    std::string want;
    int cursorRow, cursorColumn;  // 1-based
  };
  const Case cases[] = {
      {"text and a line break", "ab\r\ncd", 2, "cd", 2, 3},
      {"the 80th column moves on at once", std::string(80, 'x') + "y", 2, "y", 2, 2},
      {"backspace and tab", "abc\x08X\tZ", 1, "abX     Z", 1, 10},
      {"the door's glyph sequence shows a control code", "a\x1b[=13qb\x1b[=8q", 1, "a\x0d" "b\x08", 1, 5},
      {"position, clamped to the screen", "\x1b[3;5Hp\x1b[99;99H", 3, "    p", 25, 80},
      {"moves", "\x1b[5;5H\x1b[2A\x1b[3Cm\x1b[9D\x1b[Bn", 4, "n", 4, 2},
      {"save and restore", "\x1b[2;2H\x1b[s\x1b[9;9H\x1b[ur", 2, " r", 2, 3},
      {"clear to end of line", "abcdef\x1b[1;3H\x1b[K", 1, "ab", 1, 3},
      {"clear screen homes", "abc\x1b[2Jz", 1, "z", 1, 2},
      {"control codes are glyphs", std::string("\x01\x1a\x7f", 3), 1, std::string("\x01\x1a\x7f", 3), 1, 4},
      {"an OSC shows, ESC as its glyph", "\x1b]0;t\x07", 1, "\x1b]0;t", 1, 6},
      {"ESC c shows", "\x1b" "c", 1, "\x1b" "c", 1, 3},
      {"the cursor report does nothing", "\x1b[6n", 1, "", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DoorScreen screen = Fed(c.bytes);
    EXPECT_EQ(RowText(screen, c.row), c.want);
    EXPECT_EQ(screen.row + 1, c.cursorRow);
    EXPECT_EQ(screen.column + 1, c.cursorColumn);
  }
  // At the bottom the screen scrolls, the new row in the current colours.
  DoorScreen screen = Fed("top\x1b[25;1H\x1b[44mlast\r\n");
  EXPECT_EQ(RowText(screen, 24), "last");
  EXPECT_EQ(RowText(screen, 1), "");
  EXPECT_EQ(screen.cells[24][0].look.bg, 4);
}

TEST(DoorScreen, AttributesAsAnsiSysSetThem) {
  const DoorScreen screen = Fed("\x1b[1;5;31;42ma\x1b[0;2;7mb\x1b[38;5;196mc");
  EXPECT_EQ(screen.cells[0][0].look, (CellLook{1, 2, 1 | 4}));
  EXPECT_EQ(screen.cells[0][1].look, (CellLook{7, 0, 8}));
  EXPECT_EQ(screen.cells[0][2].look, (CellLook{7, 0, 8 | 4})) << "38 and 196 pass by, 5 blinks";
}

// The drawing: every byte that leaves is a glyph or one of the console's own sequences.
TEST(DoorScreen, DrawsTheCellsWithItsOwnSequencesOnly) {
  const std::string door = "\x1b[2J\x1b[1;33;44mGr\x81\xe1" "e\x1b[5;10H\xb0\xdb" "\x1b]52;c;eA==\x07\x1b[6n\x9b" "2J";
  const DoorScreen screen = Fed(door);
  DoorScreen shown;
  DoorScreenUnknown(shown);
  std::string out;
  DoorScreenDraw(screen, shown, true, out);
  const std::regex own("\x1b\\[(\\d+;\\d+H|0(;[0-9]+)*m|\\?25[hl])");
  const std::string rest = std::regex_replace(out, own, "");
  EXPECT_EQ(rest.find('\x1b'), std::string::npos);

  Screen terminal;
  terminal.FeedUtf8(out);
  EXPECT_EQ(terminal.Text(1, 1, 5), "Gr\u00fc\u00dfe");
  EXPECT_EQ(terminal.Fg(1, 1), 14);
  EXPECT_EQ(terminal.Bg(1, 1), 1);
  EXPECT_EQ(terminal.Text(10, 5, 16), "\u2591\u2588\u2190]52;c;eA==\u00a22J");
  EXPECT_EQ(terminal.CursorColumn(), screen.column + 1);
  EXPECT_EQ(terminal.CursorRow(), 5);

  // Drawn again with nothing new: nothing is sent (each front is drawn at each wake).
  std::string again;
  DoorScreenDraw(screen, shown, true, again);
  EXPECT_EQ(again, "");
  // Without UTF-8, 128-159 never leave as C1 controls.
  std::string plain;
  DoorScreenUnknown(shown);
  DoorScreenDraw(screen, shown, false, plain);
  for (unsigned char c : plain) EXPECT_FALSE(c >= 0x80 && c < 0xA0) << static_cast<int>(c);
}

// However many BELs come, the drawer hears once that there were some, and the count
// never overflows: a screen at its count's top still rings.
TEST(DoorScreen, BellsAreTakenOnceAndTheirCountNeverOverflows) {
  DoorScreen screen = Fed(std::string(300, '\a'));
  DoorScreen shown;
  DoorScreenUnknown(shown);
  std::string out;
  DoorScreenDraw(screen, shown, true, out);
  EXPECT_EQ(out.find('\a'), std::string::npos) << "the drawing itself rings nothing";
  EXPECT_TRUE(DoorScreenTakeBell(screen, shown));
  EXPECT_FALSE(DoorScreenTakeBell(screen, shown)) << "taken";

  screen.bells = std::numeric_limits<decltype(screen.bells)>::max();
  EXPECT_TRUE(DoorScreenTakeBell(screen, shown));
  DoorScreenFeed(screen, "\a");
  EXPECT_TRUE(DoorScreenTakeBell(screen, shown));
  EXPECT_FALSE(DoorScreenTakeBell(screen, shown));
}

}  // namespace
