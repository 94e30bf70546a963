// The tests' screen reader: code page 437 glyphs and PC colours come back as the door
// meant them, so that screen checks elsewhere can be trusted.

#include "tests/support/screen.h"

#include <gtest/gtest.h>

namespace {

TEST(ScreenTest, ShowsCodePage437GlyphsAndActsOnControls) {
  Screen screen;
  screen.Feed("\x1b[3;5H\xB0\xB3\xFE\x01\x0C\x7F\xE1\x84!");
  EXPECT_EQ(screen.Text(5, 3, 9), "░│■☺♀⌂ßä!");
  EXPECT_EQ(screen.Glyph(6, 3), U'│');
  EXPECT_EQ(screen.Byte(7, 3), 254);
  // CR, LF, BS and TAB act; BEL rings.
  screen.Feed("\r\nab\bc\tx\a");
  EXPECT_EQ(screen.Row(4), "ac      x");
  EXPECT_EQ(screen.Bells(), 1);
  // An escape sequence split over two writes still acts.
  screen.Feed("\x1b[1");
  screen.Feed("0;20HZ");
  EXPECT_EQ(screen.Glyph(20, 10), U'Z');
  EXPECT_EQ(screen.CursorColumn(), 21);
  EXPECT_EQ(screen.CursorRow(), 10);
  // Writing the last column wraps at once; at the bottom right the screen scrolls.
  screen.Feed("\x1b[12;79Hab");
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 13);
  screen.Feed("\x1b[25;80H*");
  EXPECT_EQ(screen.Glyph(80, 24), U'*');
  EXPECT_EQ(screen.Glyph(20, 9), U'Z');
  EXPECT_EQ(screen.CursorRow(), 25);
  // A byte that cannot belong to a sequence breaks it off and shows.
  screen.Feed("\x1b[1;1H\x1b[3\xB1x");
  EXPECT_EQ(screen.Text(1, 1, 2), "▒x");
  // Clearing the screen homes the cursor.
  screen.Feed("\x1b[2J");
  EXPECT_EQ(screen.Row(3), "");
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 1);
}

TEST(ScreenTest, ReadsPcColours) {
  struct Case {
    const char* name;
    const char* sgr;
    int fg, bg;
    bool blink;
  };
  const Case cases[] = {
      {"start", "", 7, 0, false},
      {"dim white on black", "\x1b[0;2;37;40m", 7, 0, false},
      {"red on blue", "\x1b[0;31;44m", 4, 1, false},
      {"bright red on cyan", "\x1b[0;1;31;46m", 12, 3, false},
      {"brown on green blinking", "\x1b[0;5;33;42m", 6, 2, true},
      {"yellow on magenta", "\x1b[0;1;33;45m", 14, 5, false},
      {"after reset", "\x1b[0m", 7, 0, false},
  };
  Screen screen;
  int column = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen.Feed(std::string(c.sgr) + "X");
    EXPECT_EQ(screen.Fg(column, 1), c.fg);
    EXPECT_EQ(screen.Bg(column, 1), c.bg);
    EXPECT_EQ(screen.Blink(column, 1), c.blink);
    ++column;
  }
  EXPECT_NE(screen.Dump().find(" 1|XXXXXXX\n"), std::string::npos) << screen.Dump();
}

}  // namespace
