// The small screen effects: time-slice release, hidden cursor, flashed text, and the
// line entry with its position rule, backspace fill, ignored keys and ESC stop.

#include <string>

#include "doorio/hide_cursor.h"
#include "doorio/text_effects.h"
#include "tests/doorio/doorio_fixture.h"

namespace {

using TextEffectsTest = DoorIoTest;

TEST_F(TextEffectsTest, ReleaseTimeSliceRaisesTheMultiplexCall) {
  fake::QueueKeys("k", 1000);  // something to come, so the fake lets it rest
  // The count is compared with its value before the call, so releases made earlier in the setup do
  // not matter.
  const int before = fake::TimeSliceReleases();
  ReleaseTimeSlice();
  EXPECT_EQ(fake::TimeSliceReleases(), before + 1);
  EXPECT_TRUE(fake::Interrupts().empty());  // int 2Fh is not kept; nothing else raised
}

TEST_F(TextEffectsTest, HideCursorStaysHidden) {
  HideCursor();
  HideCursor();
  EXPECT_TRUE(fake::CursorHidden());
  // Two calls must give two interrupts: the second is raised again although the cursor is already
  // hidden.
  ASSERT_EQ(fake::Interrupts().size(), 2u);
  for (const fake::Interrupt& call : fake::Interrupts()) {
    EXPECT_EQ(call.number, kIntVideo);
    EXPECT_EQ(call.in.ah(), 0x01);
    EXPECT_EQ(call.in.cx, 0xFFFF);
  }
  // Hiding goes through the video interrupt alone; an escape sequence written to the screen would
  // show up here.
  EXPECT_EQ(fake::LocalBytes(), "");
}

TEST_F(TextEffectsTest, FlashTextWritesThreeTimesWithTwoPauses) {
  struct Case {
    std::uint16_t pause;
  };
  const Case cases[] = {{150}, {0}};
  const std::string once = Csi("3;5H");
  // Every write first goes back to row 3, column 5, so the three colours land on the same cells.
  // The sequence names the row first, while FlashText takes the column first.
  const std::string want = once + Csi("0;1;30;40m") + "Hi" + once + Csi("0;2;37;40m") + "Hi" + once +
                           Csi("0;1;37;40m") + "Hi";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pause);
    fake::Reset();
    fake::LoadFossil();
    FlashText("Hi", 5, 3, c.pause);
    EXPECT_TRUE(fake::CursorHidden());
    EXPECT_EQ(fake::LocalBytes(), want);
    EXPECT_EQ(fake::LineBytes(), want);
    // The pauses lie between the writes: 150 must leave the clock at 300, and a third pause would
    // make it 450.
    EXPECT_EQ(fake::NowMs(), 2 * c.pause);
  }
}

TEST_F(TextEffectsTest, FlashTextTakesTheLowBytesOfItsPosition) {
  SetIoMode(IoMode::LocalOnly);
  // 263 is 0x107 and 514 is 0x202, so their low bytes give column 7 and row 2. With empty text the
  // output still starts with the position, six characters long.
  FlashText("", 256 + 7, 512 + 2, 0);
  EXPECT_EQ(fake::LocalBytes().substr(0, 6), Csi("2;7H"));
}

// ---------------------------------------------------------------- line entry

std::string Typed(const Text& text) { return std::string(text.View()); }

// A line entry that must end with Enter.
Text Enter(std::int16_t column, std::uint8_t row, std::int16_t maxLength, std::uint8_t fill) {
  // Starts as the opposite of the expected result, so the check fails unless LineEntry itself
  // clears the flag on Enter.
  bool escaped = true;
  const Text text = LineEntry(column, row, maxLength, fill, escaped);
  EXPECT_FALSE(escaped);
  return text;
}

TEST_F(TextEffectsTest, LineEntryKeepsWhatIsTyped) {
  struct Case {
    const char* name;
    // A std::string with an explicit length, because the extended key starts with a NUL that would
    // end a C string.
    std::string keys;
    std::int16_t maxLength;
    std::string want;
  };
  // With a maximum of 4 three characters fit: in "abcd\bef" the d is dropped, the backspace
  // removes c, e takes its place and f is dropped, leaving "abe".
  const Case cases[] = {
      {"plain", "abc\r", 40, "abc"},
      {"limit is max minus one", "abc\r", 3, "ab"},
      {"39 of 40", std::string(45, 'x') + "\r", 40, std::string(39, 'x')},
      {"max 1 takes none", "ab\r", 1, ""},
      {"max 0 takes none", "ab\r", 0, ""},
      {"return on empty", "\r", 10, ""},
      {"tab is never stored", "a\tb\r", 10, "ab"},
      {"backspace on empty", "\b\bz\r", 10, "z"},
      {"backspace removes the last", "ab\bc\r", 10, "ac"},
      {"room again after backspace", "abcd\bef\r", 4, "abe"},
      {"control characters count", "\x01\x7f\r", 10, "\x01\x7f"},
      {"extended key is two characters", std::string("\0\x48\r", 3), 10, std::string("\0\x48", 2)},
      {"text cut at 255", std::string(260, 'y') + "\r", 300, std::string(255, 'y')},
      {"keys after return wait", "ab\rcd", 10, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Reset();
    SetIoMode(IoMode::LocalOnly);
    fake::QueueKeys(c.keys);
    EXPECT_EQ(Typed(Enter(10, 5, c.maxLength, '_')), c.want);
  }
}

TEST_F(TextEffectsTest, LineEntryPositionsAndEcho) {
  SetIoMode(IoMode::LocalOnly);
  fake::QueueKeys("abc\r");
  Enter(10, 5, 40, '_');
  // The cursor goes to column + length + 1: 11 while empty, then 12, 13 and 14 after each key.
  // Enter itself writes nothing.
  EXPECT_EQ(fake::LocalBytes(), Csi("5;11H") + "a" + Csi("5;12H") + "b" + Csi("5;13H") + "c" + Csi("5;14H"));
}

TEST_F(TextEffectsTest, LineEntryBackspaceWritesTheFill) {
  SetIoMode(IoMode::LocalOnly);
  fake::QueueKeys("\bab\b\r");
  EXPECT_EQ(Typed(Enter(10, 5, 40, 176)), "a");
  // The first backspace meets an empty entry and writes nothing. The later one steps from column
  // 13 to 12, writes the fill (176 is 0xB0) over the b, and returns to 12 because the fill moved
  // the cursor on.
  EXPECT_EQ(fake::LocalBytes(), Csi("5;11H") + "a" + Csi("5;12H") + "b" + Csi("5;13H") +  //
                                    Csi("5;12H") + "\xb0" + Csi("5;12H"));
}

TEST_F(TextEffectsTest, LineEntryDropsKeysAtTheLimitSilently) {
  SetIoMode(IoMode::LocalOnly);
  fake::QueueKeys("abc\r");
  Enter(1, 1, 3, ' ');
  // The third key is over the limit of two and leaves no trace: no echo and no repeated position.
  EXPECT_EQ(fake::LocalBytes(), Csi("1;2H") + "a" + Csi("1;3H") + "b" + Csi("1;4H"));
}

TEST_F(TextEffectsTest, LineEntryEchoesPastTheTextLimit) {
  SetIoMode(IoMode::LocalOnly);
  // 257 keys stay below the limit of 299 but exceed the 255 characters the text can hold, so echo
  // and stored text part ways.
  fake::QueueKeys(std::string(257, 'q') + "\r");
  Enter(0, 1, 300, ' ');
  std::string echoed;
  for (const fake::Output& out : fake::Outputs()) {
    // Counts outputs that are exactly one q, which relies on each echo being written apart from
    // its position sequence.
    if (out.bytes == "q") echoed += out.bytes;
  }
  EXPECT_EQ(echoed.size(), 257u);
}

TEST_F(TextEffectsTest, LineEntryEscapeLeavesTheEntryAndTheKeysAfterIt) {
  struct Case {
    const char* name;
    const char* keys;
  };
  // The literal is split after \x1b because d, e and f are hex digits and would be read as part of
  // the escape.
  const Case cases[] = {{"at once", "\x1b"}, {"after typing", "abc\x1b" "def\r"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Reset();
    SetIoMode(IoMode::LocalOnly);
    fake::QueueKeys(c.keys);
    bool escaped = false;
    LineEntry(10, 5, 40, '_', escaped);
    EXPECT_TRUE(escaped);
    // The d is the first key after ESC and occurs in no position sequence, so finding it would
    // mean the entry read on.
    EXPECT_EQ(fake::LocalBytes().find('d'), std::string::npos);
  }
}

TEST_F(TextEffectsTest, LineEntryTakesBothSidesAndEchoesToBoth) {
  fake::LoadFossil();
  ASSERT_TRUE(FossilInit(0, 38400));
  // The times interleave the two sources: u from the line, s from the keyboard, then Enter from
  // the line, which ends the entry for both.
  fake::QueueLine("u", 10);
  fake::QueueKeys("s", 20);
  fake::QueueLine("\r", 30);
  EXPECT_EQ(Typed(Enter(10, 5, 40, '_')), "us");
  const std::string want = Csi("5;11H") + "u" + Csi("5;12H") + "s" + Csi("5;13H");
  EXPECT_EQ(fake::LocalBytes(), want);
  EXPECT_EQ(fake::LineBytes(), want);
  // Waiting for the next key must give up time slices; the exact number is left open.
  EXPECT_GT(fake::TimeSliceReleases(), 0);
}

TEST_F(TextEffectsTest, LineEntryFieldPositionTakesTheLowByte) {
  SetIoMode(IoMode::LocalOnly);
  fake::QueueKeys("\r");
  // 255 + 1 is 256, whose low byte is 0, so the cursor is sent to column 0.
  Enter(255, 7, 40, ' ');
  EXPECT_EQ(fake::LocalBytes(), Csi("7;0H"));
}

}  // namespace
