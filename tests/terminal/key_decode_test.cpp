// The key decoder: terminal key bytes to PC key bytes. Enter, Backspace, Esc, the
// cursor block and function keys of xterm-like terminals and the Linux console, with
// modifiers; unknown sequences swallowed whole; UTF-8 characters as code page 437.

#include <string>

#include <gtest/gtest.h>

#include "terminal/key_decode.h"

namespace {

// Feeds terminal bytes to a key decoder and compares the PC key bytes that come out. Decode starts
// a new decoder for each case, and the end of its input counts as the end of the wait, so a lone
// ESC or a cut-off sequence is settled there. The test of the wait itself drives the decoder byte
// by byte instead, with KeyDecodePending and KeyDecodeExpire in the caller's part.
std::string Decode(std::string_view bytes, bool utf8 = true) {
  KeyDecoder decoder;
  KeyDecodeStart(decoder, utf8);
  std::string keys;
  KeyDecodeText(decoder, bytes, keys);
  return keys;
}

// A PC extended key is two bytes, a zero and then the scan code: Up is 0, 72. The zero is built
// with a count because the literal "\0" would give an empty string.
std::string Ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

struct Case {
  const char* name;
  std::string input;
  std::string want;
};

TEST(PosixKeys, PlainKeys) {
  // Terminals differ in what Enter and Backspace send, so both forms give one key. Ctrl-@ becomes
  // 0, 3 because a zero alone would read as the first half of an extended key.
  const Case cases[] = {
      {"letters", "abc", "abc"},
      {"Enter as CR", "\r", "\r"},
      {"Enter as LF", "\n", "\r"},
      {"Backspace as DEL", "\x7f", "\x08"},
      {"Backspace as ^H", "\x08", "\x08"},
      {"Ctrl-C is a key", "\x03", "\x03"},
      {"Tab", "\t", "\t"},
      {"Ctrl-@ as on the PC", std::string(1, '\0'), Ext(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.input), c.want);
  }
}

TEST(PosixKeys, ExtendedKeysOfXtermAndTheLinuxConsole) {
  // The modifier after the semicolon is dropped: 1;2A gives the same 72 as a plain Up. The tilde
  // numbers have gaps (15 is F5, 17 is F6), and F11 and F12 do not follow on from F10's 68. In the
  // Linux console's ESC[[A the second bracket must not end the sequence, or the A would come out
  // as a typed letter.
  const Case cases[] = {
      {"CSI Up", "\x1b[A", Ext(72)},         {"CSI Down", "\x1b[B", Ext(80)},
      {"CSI Right", "\x1b[C", Ext(77)},      {"CSI Left", "\x1b[D", Ext(75)},
      {"SS3 Up", "\x1bOA", Ext(72)},         {"SS3 Down", "\x1bOB", Ext(80)},
      {"SS3 Right", "\x1bOC", Ext(77)},      {"SS3 Left", "\x1bOD", Ext(75)},
      {"CSI Home", "\x1b[H", Ext(71)},       {"CSI End", "\x1b[F", Ext(79)},
      {"SS3 Home", "\x1bOH", Ext(71)},       {"SS3 End", "\x1bOF", Ext(79)},
      {"1~ Home", "\x1b[1~", Ext(71)},       {"4~ End", "\x1b[4~", Ext(79)},
      {"7~ Home", "\x1b[7~", Ext(71)},       {"8~ End", "\x1b[8~", Ext(79)},
      {"Ins", "\x1b[2~", Ext(82)},           {"Del", "\x1b[3~", Ext(83)},
      {"PgUp", "\x1b[5~", Ext(73)},          {"PgDn", "\x1b[6~", Ext(81)},
      {"SS3 F1", "\x1bOP", Ext(59)},         {"SS3 F2", "\x1bOQ", Ext(60)},
      {"SS3 F3", "\x1bOR", Ext(61)},         {"SS3 F4", "\x1bOS", Ext(62)},
      {"11~ F1", "\x1b[11~", Ext(59)},       {"12~ F2", "\x1b[12~", Ext(60)},
      {"13~ F3", "\x1b[13~", Ext(61)},       {"14~ F4", "\x1b[14~", Ext(62)},
      {"15~ F5", "\x1b[15~", Ext(63)},       {"17~ F6", "\x1b[17~", Ext(64)},
      {"18~ F7", "\x1b[18~", Ext(65)},       {"19~ F8", "\x1b[19~", Ext(66)},
      {"20~ F9", "\x1b[20~", Ext(67)},       {"21~ F10", "\x1b[21~", Ext(68)},
      {"23~ F11", "\x1b[23~", Ext(133)},     {"24~ F12", "\x1b[24~", Ext(134)},
      {"console F1", "\x1b[[A", Ext(59)},    {"console F2", "\x1b[[B", Ext(60)},
      {"console F3", "\x1b[[C", Ext(61)},    {"console F4", "\x1b[[D", Ext(62)},
      {"console F5", "\x1b[[E", Ext(63)},
      {"Shift-Up", "\x1b[1;2A", Ext(72)},    {"Ctrl-End", "\x1b[1;5F", Ext(79)},
      {"Shift-Del", "\x1b[3;2~", Ext(83)},   {"Ctrl-F5", "\x1b[15;5~", Ext(63)},
      {"Shift-F1", "\x1b[1;2P", Ext(59)},    {"Shift-Tab", "\x1b[Z", Ext(15)},
      {"keys in a row", "\x1b[Ax\x1bOB\r", Ext(72) + "x" + Ext(80) + "\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.input), c.want);
  }
}

TEST(PosixKeys, EscAndUnknownSequences) {
  // The z after a sequence shows where swallowing stops: it must come out, and nothing before it.
  // A letter key with a count of 3 is not taken as an arrow, though 1;2A is. A control such as
  // Enter breaks a sequence and still counts as a key, so it is not lost.
  const Case cases[] = {
      {"lone ESC after the wait", "\x1b", "\x1b"},
      {"ESC then a digit", "\x1b" "1", "\x1b" "1"},
      {"ESC ESC", "\x1b\x1b", "\x1b\x1b"},
      {"ESC then a sequence", "\x1b\x1b[A", "\x1b" + Ext(72)},
      {"unknown tilde number", "\x1b[99~z", "z"},
      {"unknown final", "\x1b[5Xz", "z"},
      {"letter key with a count", "\x1b[3Az", "z"},
      {"device reply", "\x1b[?1;2cz", "z"},
      {"mouse report", "\x1b[<0;12;5Mz", "z"},
      {"unknown SS3", "\x1bOxz", "z"},
      {"unknown console key", "\x1b[[Zz", "z"},
      {"overlong sequence", "\x1b[" + std::string(40, '1') + "~z", "z"},
      {"cut-off sequence after the wait", "\x1b[1;", ""},
      {"broken by a control", "\x1b[1\rz", "\rz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.input), c.want);
  }
}

TEST(PosixKeys, AltAndALetterAsThePcGaveIt) {
  // The scan codes follow the key's place on the keyboard, not the alphabet: Q is 16, A is 30, Z
  // is 44, with or without Shift. ESC O may also open a cursor key, so it becomes Alt+O when
  // nothing follows in time. Of two ESCs the first is a key and the second belongs to the letter.
  const Case cases[] = {
      {"Alt+X", "\x1bx", Ext(45)},
      {"Alt+Q", "\x1bq", Ext(16)},
      {"Alt+Shift+A", "\x1b" "A", Ext(30)},
      {"Alt+Z then a key", "\x1bzy", Ext(44) + "y"},
      {"Alt+O, which opens a cursor key, after the wait", "\x1bO", Ext(24)},
      {"Esc, then Alt+C", "\x1b\x1b" "c", "\x1b" + Ext(46)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.input), c.want);
  }
}

TEST(PosixKeys, EscWaitsUntilTheCallerSaysTheTimeIsUp) {
  KeyDecoder decoder;
  KeyDecodeStart(decoder, true);
  std::uint8_t keys[kKeyDecodeMaxOut];
  // A result of 0 means no key yet; KeyDecodePending then tells the caller that a wait is running.
  EXPECT_EQ(KeyDecodeByte(decoder, 27, keys), 0);
  EXPECT_TRUE(KeyDecodePending(decoder));
  EXPECT_EQ(KeyDecodeByte(decoder, '[', keys), 0);
  EXPECT_EQ(KeyDecodeByte(decoder, '6', keys), 0);
  // ASSERT, because keys[1] below is written only when two bytes came out.
  ASSERT_EQ(KeyDecodeByte(decoder, '~', keys), 2);
  EXPECT_EQ(keys[1], 81);
  EXPECT_FALSE(KeyDecodePending(decoder));

  EXPECT_EQ(KeyDecodeByte(decoder, 27, keys), 0);
  ASSERT_EQ(KeyDecodeExpire(decoder, keys), 1);
  EXPECT_EQ(keys[0], 27);
  EXPECT_FALSE(KeyDecodePending(decoder));
  // With nothing held, a further expiry gives no second Esc.
  EXPECT_EQ(KeyDecodeExpire(decoder, keys), 0);
}

TEST(PosixKeys, Utf8CharactersBecomeCodePage437) {
  // Invalid UTF-8 must not turn into keys: the bits of e0 80 9b make 27, which would be an Esc
  // nobody pressed, and c0 af would make a slash. The arrow glyph stands for 27 in the PC's table,
  // so it is dropped as well. After a cut-off lead byte the b is kept, since it is a character of
  // its own.
  const Case cases[] = {
      {"umlauts", "\u00e4\u00f6\u00fc\u00c4\u00d6\u00dc\u00df", "\x84\x94\x81\x8e\x99\x9a\xe1"},
      {"more of the table", "\u00e9\u00a3\u00bd\u2591\u2502", "\x82\x9c\xab\xb0\xb3"},
      {"not in the table", "a\u20acb\U0001F600c", "abc"},
      {"control codes' glyphs", "\u263a\u2190\u266a\u25d8\u2302", ""},
      {"an overlong ESC", "\xe0\x80\x9b" "b", "b"},
      {"stray continuation", "a\x80" "b", "ab"},
      {"cut-off character", "a\xc3" "b", "ab"},
      {"invalid lead byte", "\xc0\xaf" "b", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.input), c.want);
  }
}

TEST(PosixKeys, SingleByteTerminalPassesBytes) {
  // With UTF-8 on, 0x84 would be a stray continuation and vanish; here it is already the key.
  // Sequences and DEL are translated as before.
  EXPECT_EQ(Decode("\x84\xe1\xff", false), "\x84\xe1\xff");
  EXPECT_EQ(Decode("\x1b[A\x7f", false), Ext(72) + "\x08");
}

}  // namespace
