// The local terminal's rendering of door bytes: code page 437 glyphs in UTF-8 (control
// codes too), the six controls that act, ESC [ sequences passed with ANSI.SYS's two
// habits (SGR 2 ignored, ESC[2J homes), and raw bytes for a terminal without UTF-8.

#include <string>

#include <gtest/gtest.h>

#include "terminal/ansi_render.h"

namespace {

std::string Render(std::string_view bytes, bool utf8 = true) {
  AnsiRender render;
  AnsiRenderStart(render, utf8);
  std::string out;
  AnsiRenderText(render, bytes, out);
  return out;
}

struct Case {
  const char* name;
  std::string input;
  std::string want;
};

TEST(PosixRender, ShowsThePcScreenInUtf8) {
  const Case cases[] = {
      {"plain ASCII", "Hallo, Sysop!", "Hallo, Sysop!"},
      {"umlauts", "Unzul\x84ssige \x8e\x99\x9a\xe1", "Unzul\u00e4ssige \u00c4\u00d6\u00dc\u00df"},
      {"box and shade glyphs", "\xb0\xb3\xab\xf9\xfe\xc9\xcd\xbb", "\u2591\u2502\u00bd\u2219\u25a0\u2554\u2550\u2557"},
      {"control glyphs", std::string("\x01\x02\x03\x0e\x10\x1a\x7f", 7), "\u263a\u263b\u2665\u266b\u25ba\u2192\u2302"},
      {"controls that act", "a\x07" "b\x08" "c\t" "d\r\n", "a\x07" "b\x08" "c\t" "d\r\n"},
      {"top half of the table", "\xff\xa0\xdb", "\u00a0\u00e1\u2588"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Render(c.input), c.want);
  }
}

TEST(PosixRender, PassesSequencesWithAnsiSysHabits) {
  const Case cases[] = {
      {"cursor position", "\x1b[5;1HX", "\x1b[5;1HX"},
      {"clear to end of line", "\x1b[K", "\x1b[K"},
      {"colour with 2 dropped", "\x1b[0;2;37;40m", "\x1b[0;37;40m"},
      {"blink colour with 2 dropped", "\x1b[5;2;36;41m", "\x1b[5;36;41m"},
      {"bright colour untouched", "\x1b[0;1;31;44m", "\x1b[0;1;31;44m"},
      {"02 is 2 as well", "\x1b[02;33m", "\x1b[33m"},
      {"22 and 25 stay", "\x1b[22;25m", "\x1b[22;25m"},
      {"only 2 leaves nothing", "\x1b[2mA", "A"},
      {"empty SGR resets", "\x1b[m", "\x1b[m"},
      {"a leading empty field stays", "\x1b[;2m", "\x1b[m"},
      {"colour arguments pass", "\x1b[38;2;1;2;3m", "\x1b[38;2;1;2;3m"},
      {"clear screen homes", "\x1b[2J", "\x1b[2J\x1b[H"},
      {"other erase does not", "\x1b[J\x1b[1J", "\x1b[J\x1b[1J"},
      {"private sequence passes", "\x1b[?25l", "\x1b[?25l"},
      {"ESC not followed by [", "\x1b" "c\x1b\x1b[0m", "\x1b" "c\x1b\x1b[0m"},
      {"broken sequence is dropped", "\x1b[12\x84" "A", "\u00e4A"},
      {"ESC restarts a sequence", "\x1b[12\x1b[K", "\x1b[K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Render(c.input), c.want);
  }
}

TEST(PosixRender, SequenceSplitOverWritesComesOutWhole) {
  AnsiRender render;
  AnsiRenderStart(render, true);
  std::string out;
  AnsiRenderText(render, "\x1b[0;2", out);
  EXPECT_EQ(out, "");
  AnsiRenderText(render, ";31mX", out);
  EXPECT_EQ(out, "\x1b[0;31mX");
}

TEST(PosixRender, LongSequencePassesUnchanged) {
  std::string sequence = "\x1b[" + std::string(60, '1') + "m";
  EXPECT_EQ(Render(sequence + "A"), sequence + "A");
}

TEST(PosixRender, RawBytesWithoutUtf8) {
  const Case cases[] = {
      {"code page bytes pass", "\x84\xb0\xdb\xff", "\x84\xb0\xdb\xff"},
      {"control glyphs become blanks", std::string("a\x01\x00\x7f" "b", 5), "a   b"},
      {"acting controls pass", "\x07\x08\t\r\n", "\x07\x08\t\r\n"},
      {"sequences keep the habits", "\x1b[0;2;37m\x1b[2J", "\x1b[0;37m\x1b[2J\x1b[H"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Render(c.input, false), c.want);
  }
}

TEST(PosixRender, OneByteNeverGivesMoreThanTheLimit) {
  AnsiRender render;
  AnsiRenderStart(render, true);
  char out[kAnsiRenderMaxOut];
  int most = 0;
  for (std::uint8_t byte : std::string("\x1b[") + std::string(sizeof render.params, ';')) {
    most = std::max(most, AnsiRenderByte(render, byte, out));
  }
  most = std::max(most, AnsiRenderByte(render, '1', out));
  EXPECT_LE(most, kAnsiRenderMaxOut);
}

TEST(PosixRender, LocaleDecidesUtf8) {
  struct LocaleCase {
    const char* name;
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    bool want;
  };
  const LocaleCase cases[] = {
      {"LANG UTF-8", nullptr, nullptr, "de_DE.UTF-8", true},
      {"lower utf8", nullptr, nullptr, "de_DE.utf8", true},
      {"C", nullptr, nullptr, "C", false},
      {"nothing set", nullptr, nullptr, nullptr, false},
      {"LC_ALL wins", "C", "en_US.UTF-8", "en_US.UTF-8", false},
      {"LC_CTYPE before LANG", nullptr, "en_US.UTF-8", "C", true},
      {"empty counts as unset", "", "", "C.UTF-8", true},
      {"latin-1", nullptr, nullptr, "de_DE.ISO-8859-1", false},
  };
  for (const LocaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LocaleIsUtf8(c.lcAll, c.lcCtype, c.lang), c.want);
  }
}

}  // namespace
