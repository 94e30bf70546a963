// A caller's text for the alert program and the sysop's terminal: escape sequences out,
// code page 437 turned into UTF-8, control codes as their glyphs (none acts on a
// terminal), everything else kept as typed.

#include <string>

#include <gtest/gtest.h>

#include "sysopcon/clean_text.h"

namespace {

TEST(CleanText, OnlyTextRemains) {
  struct Case {
    const char* name;
    std::string cp437;
    std::string want;
  };
  const Case cases[] = {
      {"quotes and a command substitution stay text", "Hans \"Hacker\" $(rm -rf ~) `id`",
       "Hans \"Hacker\" $(rm -rf ~) `id`"},
      {"code page 437, its 128-159 too", "J\x81rgen \x9b\x9d", "J\u00fcrgen \u00a2\u00a5"},
      {"control codes as their glyphs, NUL left out", std::string("a\x01\tb\r\nc\x7f\x00" "d\x08\x07", 12),
       "a\u263a\u25cbb\u266a\u25d9c\u2302d\u25d8\u2022"},
      {"CSI", "x\x1b[6ny\x1b[2J", "xy"},
      {"OSC ended by BEL", "x\x1b]0;Titel\x07y", "xy"},
      {"OSC ended by ST", "x\x1b]52;c;ZWNobw==\x1b\\y", "xy"},
      {"DCS", "x\x1bP$q\"p\x1b\\y", "xy"},
      {"ESC c and a charset switch", "x\x1b" "cy\x1b(0z", "xyz"},
      {"a sequence cut at the end", "x\x1b[12", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CleanDoorText(c.cp437), c.want);
  }
  EXPECT_EQ(CleanDoorText("\x81\x81\x81\x81", 3), "\u00fc\u00fc\u00fc") << "counted in characters";
}

}  // namespace
