// The local terminal's rendering of door bytes: code page 437 glyphs in UTF-8 (control
// codes too), the controls that act, the sequences ANSI.SYS executed translated with its
// habits, everything else shown as glyphs, and a terminal without UTF-8.

#include <string>

#include <gtest/gtest.h>

#include "terminal/ansi_render.h"

namespace {

// Feeds door bytes to an AnsiRender and compares the exact bytes that come out for the terminal.
// Render starts a new state on each call, so a sequence left half read by one case cannot reach
// the next. The tests for split writes and for the output limit keep their own AnsiRender, because
// there the state carried from call to call is what matters. LocaleIsUtf8 is tested apart, on
// plain strings, and gives a yes or no like the utf8 flag that AnsiRenderStart takes.
std::string Render(std::string_view bytes, bool utf8 = true) {
  AnsiRender render;
  AnsiRenderStart(render, utf8);
  std::string out;
  AnsiRenderText(render, bytes, out);
  return out;
}

struct Case {
  // Used in messages through SCOPED_TRACE; the two texts below are std::string so that a case can
  // hold a NUL when it gives its length.
  const char* name;
  std::string input;
  std::string want;
};

TEST(PosixRender, ShowsThePcScreenInUtf8) {
  // Some literals are split because a hex escape takes all hex digits that follow: "\x07b" would
  // be one number, not BEL and b. Code 13 moves the cursor as a plain byte, but sent as ESC[=13q
  // it comes out as the note glyph.
  const Case cases[] = {
      {"plain ASCII", "Hallo, Sysop!", "Hallo, Sysop!"},
      {"umlauts", "Unzul\x84ssige \x8e\x99\x9a\xe1", "Unzul\u00e4ssige \u00c4\u00d6\u00dc\u00df"},
      {"box and shade glyphs", "\xb0\xb3\xab\xf9\xfe\xc9\xcd\xbb", "\u2591\u2502\u00bd\u2219\u25a0\u2554\u2550\u2557"},
      {"control glyphs", std::string("\x01\x02\x03\x0e\x10\x1a\x7f", 7), "\u263a\u263b\u2665\u266b\u25ba\u2192\u2302"},
      {"controls that act", "a\x07" "b\x08" "c\t" "d\r\n", "a\x07" "b\x08" "c\t" "d\r\n"},
      // The door's glyph sequence, for control codes in a caller's text.
      {"the glyph of a control that would act", "a\x1b[=13qb\x1b[=9q\x1b[=27q", "a\u266ab\u25cb\u2190"},
      {"top half of the table", "\xff\xa0\xdb", "\u00a0\u00e1\u2588"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Render(c.input), c.want);
  }
}

TEST(PosixRender, TranslatesWhatAnsiSysExecuted) {
  // Colour numbers are judged one by one: in 22;25;38;5;196 the 5 is blink and the others go, so a
  // 256-colour request leaves ESC[5m. When 2 was the sole number the whole sequence must go, since
  // an ESC[m left over would reset the colours. ESC[2J gets a home added because terminals leave
  // the cursor where it was.
  const Case cases[] = {
      {"cursor position", "\x1b[5;1HX", "\x1b[5;1HX"},
      {"position defaults", "\x1b[H\x1b[;7f", "\x1b[1;1H\x1b[1;7H"},
      {"cursor moves", "\x1b[A\x1b[3B\x1b[12C\x1b[0D", "\x1b[1A\x1b[3B\x1b[12C\x1b[0D"},
      {"save and restore", "\x1b[s\x1b[u", "\x1b" "7\x1b" "8"},
      {"clear to end of line", "\x1b[K", "\x1b[K"},
      {"colour with 2 dropped", "\x1b[0;2;37;40m", "\x1b[0;37;40m"},
      {"blink colour with 2 dropped", "\x1b[5;2;36;41m", "\x1b[5;36;41m"},
      {"bright colour untouched", "\x1b[0;1;31;44m", "\x1b[0;1;31;44m"},
      {"02 is 2 as well", "\x1b[02;33m", "\x1b[33m"},
      {"attributes ANSI.SYS did not know go", "\x1b[22;25;38;5;196m", "\x1b[5m"},
      {"only 2 leaves nothing", "\x1b[2mA", "A"},
      {"empty SGR resets", "\x1b[m", "\x1b[0m"},
      {"clear screen homes", "\x1b[2J", "\x1b[2J\x1b[H"},
      {"other erases do nothing", "\x1b[J\x1b[1J\x1b[1K", ""},
      {"line wrap mode", "\x1b[=7l\x1b[?7h", "\x1b[?7l\x1b[?7h"},
      {"video modes, other modes, the cursor report and key reassignment",
       "\x1b[=3h\x1b[?25l\x1b[6n\x1b[0;68;13p", ""},
      {"sequence split at the end of a write is kept", "\x1b[3", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Render(c.input), c.want);
  }
}

// What ANSI.SYS did not execute it showed: ESC as ←, the rest as the glyphs they are.
// Nothing of it reaches the terminal as a control, whatever a caller put in a name.
TEST(PosixRender, EverythingElseShowsAsGlyphs) {
  // When a byte breaks a sequence, the bytes held so far are shown first and the breaking byte is
  // then handled by itself: 0x84 becomes its letter, while an ESC begins a new sequence that can
  // still act. A BEL at the end of an OSC still rings, as it does in plain text.
  const Case cases[] = {
      {"ESC c (reset)", "\x1b" "c", "\u2190c"},
      {"OSC 0 (window title) ended by BEL", "\x1b]0;x\x07", "\u2190]0;x\x07"},
      {"OSC 52 (clipboard) ended by ST", "\x1b]52;c;eA==\x1b\\", "\u2190]52;c;eA==\u2190\\"},
      {"DCS", "\x1bP$q\x1b\\", "\u2190P$q\u2190\\"},
      {"a device attributes query", "\x1b[>c", "\u2190[>c"},
      {"an unknown final", "\x1b[5t", "\u2190[5t"},
      {"the glyph sequence without its =", "\x1b[13q", "\u2190[13q"},
      {"a broken sequence shows, the byte after it too", "\x1b[12\x84" "A", "\u2190[12\u00e4A"},
      {"ESC restarts a sequence", "\x1b[12\x1b[K", "\u2190[12\x1b[K"},
      {"a lone ESC before the next", "\x1b\x1b[0m", "\u2190\x1b[0m"},
      {"C1 bytes are code page 437 letters", "\x9b" "6n\x9d", "\u00a2" "6n\u00a5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = Render(c.input);
    EXPECT_EQ(out, c.want);
  }
}

TEST(PosixRender, SequenceSplitOverWritesComesOutWhole) {
  AnsiRender render;
  AnsiRenderStart(render, true);
  std::string out;
  // The first write ends inside the numbers, so nothing may leave yet. The second completes
  // 0;2;31, and the 2 is dropped although it came with the earlier write.
  AnsiRenderText(render, "\x1b[0;2", out);
  EXPECT_EQ(out, "");
  AnsiRenderText(render, ";31mX", out);
  EXPECT_EQ(out, "\x1b[0;31mX");
}

TEST(PosixRender, TooLongASequenceShows) {
  // With fewer digits this would be a colour sequence; its length alone makes it show, final m
  // included.
  const std::string sequence = "\x1b[" + std::string(60, '1') + "m";
  const std::string out = Render(sequence + "A");
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_EQ(out, "\u2190[" + std::string(60, '1') + "mA");
}

TEST(PosixRender, RawBytesWithoutUtf8) {
  // A terminal with a single-byte set can take 128 to 159 as controls, 0x9b as the start of a
  // sequence, so these bytes become their nearest letters. From 0xa0 on they pass unchanged. The
  // explicit length 5 keeps the NUL in its case, which gives a blank like its neighbours.
  const Case cases[] = {
      {"code page bytes pass", "\xa0\xb0\xdb\xff", "\xa0\xb0\xdb\xff"},
      {"128 to 159 become plain letters, never C1 controls", "\x84\x81\x9b\x9d\x90\x9f", "auc" "YEf"},
      {"control glyphs become blanks", std::string("a\x01\x00\x7f" "b", 5), "a   b"},
      {"acting controls pass", "\x07\x08\t\r\n", "\x07\x08\t\r\n"},
      {"a control's glyph sequence is a blank", "a\x1b[=13qb", "a b"},
      {"sequences keep the habits", "\x1b[0;2;37m\x1b[2J", "\x1b[0;37m\x1b[2J\x1b[H"},
      {"ESC of anything else is a blank", "\x1b]0;x\x07", " ]0;x\x07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Render(c.input, false), c.want);
  }
}

TEST(PosixRender, OneByteNeverGivesMoreThanTheLimit) {
  // The most a byte can give: a held sequence of glyphs that take three bytes each.
  AnsiRender render;
  AnsiRenderStart(render, true);
  // AnsiRenderByte is not told the buffer's size, so a caller must have room for kAnsiRenderMaxOut
  // bytes at each call.
  char out[kAnsiRenderMaxOut];
  int most = 0;
  // ESC, the bracket and these semicolons are two bytes more than held has room for, so the
  // sequence overflows on the way.
  for (std::uint8_t byte : std::string("\x1b[") + std::string(sizeof render.parser.held, ';') + "\x01") {
    most = std::max(most, AnsiRenderByte(render, byte, out));
  }
  // Started again so that nothing of the first run counts in the second.
  AnsiRenderStart(render, true);
  // Here ESC, the bracket and the question marks come to one byte less than held, so the unknown
  // final t arrives before it is full.
  for (std::uint8_t byte : std::string("\x1b[") + std::string(sizeof render.parser.held - 3, '?') + "t") {
    most = std::max(most, AnsiRenderByte(render, byte, out));
  }
  // One glyph is three bytes at most, so more than 40 from one call proves that a held sequence
  // came out at once. Without this the limit below could pass untested.
  EXPECT_GT(most, 40);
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
  // The first value that is set and not empty decides, in the order LC_ALL, LC_CTYPE, LANG: a C in
  // LC_ALL wins over UTF-8 in both others. A nullptr is a variable that is not set, as getenv
  // returns it.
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
