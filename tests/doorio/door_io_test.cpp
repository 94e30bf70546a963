// Routed output and key input: the sequences, which side gets what in each IoMode,
// ANSI files shown byte for byte, and the key passes with their sources.

#include <functional>
#include <string>

#include "doorio/door_console.h"
#include "doorio/number_text.h"
#include "tests/doorio/doorio_fixture.h"

namespace {

// Checks number formatting, the exact bytes of the door's control sequences, how output and key
// input are routed under the IoMode values, ANSI file display, and the ways a show or a key wait
// can end the program. A test typically scripts the fake platform with files, keys or line
// characters, runs door calls, then compares the recorded output and int 14h calls. This fixture
// adds a loaded FOSSIL driver to the common start; loops that call fake::Reset per case load it
// again where the line is needed.
class DoorIoRouting : public DoorIoTest {
 protected:
  void SetUp() override {
    DoorIoTest::SetUp();
    fake::LoadFossil();
  }
};

// The lowest value is the delicate one: -32768 has no positive counterpart in 16 bits, so a
// conversion that flips the sign before taking digits has to do it in a wider type.
TEST(NumberToText, DecimalWithSignAndNoPadding) {
  struct Case {
    std::int16_t value;
    const char* want;
  };
  const Case cases[] = {{0, "0"}, {7, "7"}, {100, "100"}, {-1, "-1"}, {32767, "32767"}, {-32768, "-32768"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(NumberToText(c.value), c.want);
  }
}

TEST(LongToText, FullSigned32BitRange) {
  struct Case {
    std::int32_t value;
    const char* want;
  };
  // 65535 would come out as -1 if the value were cut to 16 bits on the way. The minimum is written
  // as a subtraction because C++ has no negative literals and 2147483648 alone does not fit a
  // 32-bit int.
  const Case cases[] = {
      {0, "0"}, {65535, "65535"}, {-40, "-40"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(LongToText(c.value), c.want);
  }
}

TEST_F(DoorIoRouting, SetColorSequences) {
  struct Case {
    std::uint8_t fg, bg;
    const char* want;
  };
  // Colours come in PC numbering and leave in ANSI order, which swaps red with blue and cyan with
  // brown: 4 gives 31 and 1 gives 34. Foreground 8 and up becomes intensity 1 plus the colour less
  // 8, lower ones intensity 2. Background 8 and up turns the leading 0 into blink 5. So {14, 9}
  // gives 5, then 1, then 33 from 14 - 8 = 6, then 44 from 9 - 8 = 1.
  const Case cases[] = {
      {7, 0, "0;2;37;40m"},  {15, 0, "0;1;37;40m"}, {8, 0, "0;1;30;40m"},  {4, 0, "0;2;31;40m"},
      {12, 1, "0;1;31;44m"}, {14, 9, "5;1;33;44m"}, {3, 12, "5;2;36;41m"}, {9, 15, "5;1;34;47m"},
      {0, 0, "0;2;30;40m"},  {1, 2, "0;2;34;42m"},  {6, 5, "0;2;33;45m"},  {13, 3, "0;1;35;46m"},
  };
  SetIoMode(IoMode::LocalOnly);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fg) + "," + std::to_string(c.bg));
    fake::Reset();
    DoorSetColor(c.fg, c.bg);
    EXPECT_EQ(fake::LocalBytes(), Csi(c.want));
  }
}

TEST_F(DoorIoRouting, GotoXYPutsTheRowFirst) {
  struct Case {
    std::uint8_t column, row;
    const char* want;
  };
  // The call takes the column first, while the sequence wants the row first, so {1, 5} becomes
  // 5;1H. Row 0 and 255 go out as given: no value is clamped to a screen size.
  const Case cases[] = {{1, 5, "5;1H"}, {1, 0, "0;1H"}, {255, 255, "255;255H"}, {80, 25, "25;80H"}};
  SetIoMode(IoMode::LocalOnly);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    fake::Reset();
    DoorGotoXY(c.column, c.row);
    EXPECT_EQ(fake::LocalBytes(), Csi(c.want));
  }
}

TEST_F(DoorIoRouting, ClearRowsTopToBottom) {
  struct Case {
    const char* name;
    std::uint8_t first, last;
    std::string want;
  };
  // A band whose first row lies below its last sends nothing. The 255 case guards the loop's end:
  // an 8-bit row counter tested with row <= last would wrap from 255 to 0 and run forever.
  const Case cases[] = {
      {"reversed band", 5, 4, ""},
      {"one row", 3, 3, Csi("3;1H") + Csi("K")},
      {"three rows", 1, 3, Csi("1;1H") + Csi("K") + Csi("2;1H") + Csi("K") + Csi("3;1H") + Csi("K")},
      {"last row 255", 255, 255, Csi("255;1H") + Csi("K")},
  };
  SetIoMode(IoMode::LocalOnly);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Reset();
    DoorClearRows(c.first, c.last);
    EXPECT_EQ(fake::LocalBytes(), c.want);
  }
}

// Each output operation in each mode: local first in Both, one console write per
// operation, text one character per call on the line, sequences as one block.
TEST_F(DoorIoRouting, EachOperationBySide) {
  struct Case {
    const char* name;
    std::function<void()> run;
    std::vector<std::string> both;
  };
  // Entries are listed in the order Both must produce them. Text reaches the console whole before
  // its first character goes to the line, but clearing rows alternates sides per sequence: the
  // cursor move on both, then the erase on both. Byte 84h checks that characters above 127
  // survive.
  const Case cases[] = {
      {"write", [] { DoorWrite("ab\x84"); }, {"L:ab\x84", "C:a", "C:b", "C:\x84"}},
      {"goto", [] { DoorGotoXY(3, 7); }, {"L:" + Csi("7;3H"), "B:" + Csi("7;3H")}},
      {"color", [] { DoorSetColor(15, 0); }, {"L:" + Csi("0;1;37;40m"), "B:" + Csi("0;1;37;40m")}},
      {"clear eol", [] { DoorClearEol(); }, {"L:" + Csi("K"), "B:" + Csi("K")}},
      {"clear rows", [] { DoorClearRows(2, 2); },
       {"L:" + Csi("2;1H"), "B:" + Csi("2;1H"), "L:" + Csi("K"), "B:" + Csi("K")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> local, remote;
    // The single-side expectations are derived from the Both list. Entries tagged C: and B: both
    // count as remote, and their relative order is kept, so a mode may drop the other side's
    // entries but must not reorder its own.
    for (const std::string& entry : c.both) (entry[0] == 'L' ? local : remote).push_back(entry);

    fake::Reset();
    fake::LoadFossil();
    SetIoMode(IoMode::Both);
    c.run();
    EXPECT_EQ(Transcript(), c.both);

    fake::Reset();
    fake::LoadFossil();
    SetIoMode(IoMode::RemoteOnly);
    c.run();
    EXPECT_EQ(Transcript(), remote);

    fake::Reset();
    fake::LoadFossil();
    SetIoMode(IoMode::LocalOnly);
    c.run();
    EXPECT_EQ(Transcript(), local);
    // Comparing output alone would miss a status query, so this also demands that no int 14h call
    // was made.
    EXPECT_TRUE(FossilCalls().empty());
  }
}

// The fixture leaves the mode at Both, so the silence is checked on the two sides together, down
// to the absence of a driver call.
TEST_F(DoorIoRouting, EmptyWriteShowsNothing) {
  DoorWrite("");
  EXPECT_EQ(fake::LocalBytes(), "");
  EXPECT_EQ(fake::LineBytes(), "");
  EXPECT_TRUE(FossilCalls().empty());
}

TEST_F(DoorIoRouting, WritePassesEveryByteUnchanged) {
  std::string all;
  // Builds the 255 values 1 to 255, which include control characters such as ESC and 1Ah. Zero is
  // left out here; the ANSI file tests cover it.
  for (int b = 0; b < 255; ++b) all.push_back(static_cast<char>(b + 1));
  DoorWrite(Text(std::string_view(all)));
  EXPECT_EQ(fake::LocalBytes(), all);
  EXPECT_EQ(fake::LineBytes(), all);
}

TEST_F(DoorIoRouting, BlockIsSentFromTheScratchText) {
  DoorGotoXY(12, 4);
  const std::vector<fake::Interrupt> calls = FossilCalls();
  // One driver call must carry the whole sequence. ESC and [ plus the five characters of 4;12H
  // make a count of 7 in CX.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].in.ah(), 0x19);
  // One block of the whole sequence, as the driver took it.
  EXPECT_EQ(calls[0].in.cx, Csi("4;12H").size());
  ASSERT_FALSE(fake::Outputs().empty());
  EXPECT_EQ(fake::Outputs().back().side, fake::Side::LineBlock);
  EXPECT_EQ(fake::Outputs().back().bytes, Csi("4;12H"));
}

// ---------------------------------------------------------------- ANSI files

constexpr const char* kAnsiPath = "/door/TEST.ANS";

// Counts up from 0 and wraps after 255, so a lost, repeated or swapped byte shows in a comparison.
// Pattern(300) ends with the values 0 to 43.
std::string Pattern(int length) {
  std::string bytes;
  for (int i = 0; i < length; ++i) bytes.push_back(static_cast<char>(i % 256));
  return bytes;
}

TEST_F(DoorIoRouting, ShowAnsiFileReadsBlocksOf128) {
  struct Case {
    const char* name;
    int length;
    int reads;
  };
  // Reading goes on until a read delivers nothing, so a short block does not end it. 300 bytes
  // take reads of 128, 128, 44 and 0, which makes four; an empty file still costs one.
  const Case cases[] = {
      {"empty", 0, 1},      {"short", 5, 2},         {"one block", 128, 2},
      {"two blocks", 256, 3}, {"partial third", 300, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Reset();
    SetIoMode(IoMode::LocalOnly);
    const std::string bytes = Pattern(c.length);
    fake::PutFile(kAnsiPath, bytes);
    // Taken after PutFile, so that the difference counts just the calls made by the show.
    const int before = fake::FileCallCount();
    DoorShowAnsiFile(kAnsiPath);
    EXPECT_EQ(fake::FileCallCount() - before, 1 + c.reads + 1);  // open, reads, close
    EXPECT_EQ(fake::LocalBytes(), bytes);
    EXPECT_EQ(fake::Outputs().size(), static_cast<size_t>(c.length));  // one write per byte
  }
}

TEST_F(DoorIoRouting, ShowAnsiFilePassesEndOfFileAndWhatFollows) {
  // Holds the DOS end-of-file mark 1Ah and a zero byte in mid-text; neither may stop the show. The
  // zero is added as a char because a string literal converted to std::string would end there.
  const std::string bytes = std::string("\x1b[2Jtop\x1a") + '\0' + "after";
  fake::PutFile(kAnsiPath, bytes);
  DoorShowAnsiFile(kAnsiPath);
  EXPECT_EQ(fake::LocalBytes(), bytes);
  EXPECT_EQ(fake::LineBytes(), bytes);
  // Each byte is its own console write and its own transmitted character, local first.
  ASSERT_EQ(fake::Outputs().size(), 2 * bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    EXPECT_EQ(Transcript()[2 * i], "L:" + bytes.substr(i, 1));
    EXPECT_EQ(Transcript()[2 * i + 1], "C:" + bytes.substr(i, 1));
  }
}

// RunFn gives the exit code, here the DOS error number itself: 2 for a file that is not found, 5
// for access denied.
TEST_F(DoorIoRouting, ShowAnsiFileErrorsEndTheProgram) {
  fake::PutFile("/door/RO.ANS", "x", true);
  EXPECT_EQ(fake::RunFn([] { DoorShowAnsiFile("/door/MISSING.ANS"); }), 2);
  EXPECT_EQ(fake::RunFn([] { DoorShowAnsiFile("/door/RO.ANS"); }), 5);
}

// A failure at any file call of a 256-byte show ends the program with that error,
// after the blocks read before it were shown.
TEST_F(DoorIoRouting, ShowAnsiFileFaultAtEveryCall) {
  const std::string bytes = Pattern(256);
  // Indexed by nth - 1. With nth = 3 the open and the first read succeed, so 128 bytes are out
  // when the second read fails. With nth = 4 the read that would find the end fails, and with nth
  // = 5 the close does; by then all 256 bytes were sent.
  const size_t shownBefore[] = {0, 0, 128, 256, 256};  // open, read, read, read, close
  for (int nth = 1; nth <= 5; ++nth) {
    SCOPED_TRACE(nth);
    fake::Reset();
    // The line side shows exactly what was passed on; the report goes to the console.
    SetIoMode(IoMode::RemoteOnly);
    fake::LoadFossil();
    fake::PutFile(kAnsiPath, bytes);
    fake::FailFileCall(nth, kDosAccessDenied);
    EXPECT_EQ(fake::RunFn([] { DoorShowAnsiFile(kAnsiPath); }), kDosAccessDenied);
    EXPECT_EQ(fake::LineBytes(), bytes.substr(0, shownBefore[nth - 1]));
    // The report must name error 5. The pattern itself contains the character 5, at offset 53, so
    // this search proves something just because RemoteOnly keeps the file's bytes off the console.
    EXPECT_NE(fake::LocalBytes().find("5"), std::string::npos);
  }
}

// ---------------------------------------------------------------- keys

TEST_F(DoorIoRouting, KeyAvailableBySide) {
  struct Case {
    const char* name;
    IoMode mode;
    bool localKey, lineChar;
    bool want;
    bool asksLine;
  };
  // In Both the keyboard is asked first, and a waiting local key settles the answer without a
  // driver call. RemoteOnly ignores that key and asks the line; LocalOnly ignores a waiting line
  // character and makes no driver call.
  const Case cases[] = {
      {"both, local key", IoMode::Both, true, true, true, false},
      {"both, line only", IoMode::Both, false, true, true, true},
      {"both, none", IoMode::Both, false, false, false, true},
      {"remote, local key only", IoMode::RemoteOnly, true, false, false, true},
      {"remote, line", IoMode::RemoteOnly, false, true, true, true},
      {"local, line only", IoMode::LocalOnly, false, true, false, false},
      {"local, local key", IoMode::LocalOnly, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Reset();
    fake::LoadFossil();
    SetIoMode(c.mode);
    if (c.localKey) fake::QueueKeys("k");
    if (c.lineChar) fake::QueueLine("r");
    EXPECT_EQ(DoorKeyAvailable(), c.want);
    EXPECT_EQ(!FossilCalls().empty(), c.asksLine);
  }
}

// Both sides have input ready. The first read must take the local key without consuming the line
// character, which the second read then returns.
TEST_F(DoorIoRouting, ReadKeyPrefersTheLocalKeyAndLeavesTheLineChar) {
  ASSERT_TRUE(FossilInit(0, 38400));
  fake::QueueKeys("k");
  fake::QueueLine("r");
  EXPECT_EQ(DoorReadKey(), 'k');
  EXPECT_TRUE(FossilCharWaiting());
  EXPECT_EQ(DoorReadKey(), 'r');
}

TEST_F(DoorIoRouting, ReadKeyDrops255OnEitherSide) {
  struct Case {
    const char* name;
    IoMode mode;
    const char* keys;
    const char* line;
    std::string want;
  };
  // The literals are split because a hex escape swallows following hex digits: \xffa would be read
  // as one number. In the first case two reads return a and b, each passing over a 255 before it.
  const Case cases[] = {
      {"local", IoMode::LocalOnly, "\xff" "a\xff" "b", "", "ab"},
      {"remote", IoMode::RemoteOnly, "", "\xff\xff" "c", "c"},
      {"both", IoMode::Both, "\xff", "\xff" "d", "d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Reset();
    ResetFossil();
    fake::LoadFossil();
    ASSERT_TRUE(FossilInit(0, 38400));
    SetIoMode(c.mode);
    fake::QueueKeys(c.keys);
    fake::QueueLine(c.line);
    std::string got;
    for (size_t i = 0; i < c.want.size(); ++i) got.push_back(static_cast<char>(DoorReadKey()));
    EXPECT_EQ(got, c.want);
    // Shows that the dropped 255 bytes were consumed and that nothing is left over after the
    // wanted characters.
    EXPECT_FALSE(DoorKeyAvailable());
  }
}

TEST_F(DoorIoRouting, ReadKeyPassesExtendedKeysAsTwoCalls) {
  SetIoMode(IoMode::LocalOnly);
  // The explicit length 2 is needed because the text starts with a zero byte, which would
  // otherwise end it at once. The zero is a real result and must not be taken for "no key".
  fake::QueueKeys(std::string_view("\0\x48", 2));
  EXPECT_EQ(DoorReadKey(), 0);
  EXPECT_EQ(DoorReadKey(), 0x48);
}

TEST_F(DoorIoRouting, ReadKeyRestsWhileWaitingAndTakesTheSideThatServes) {
  ASSERT_TRUE(FossilInit(0, 38400));
  SetIoMode(IoMode::RemoteOnly);
  fake::QueueKeys("k");  // not read in RemoteOnly
  // Due at 40 ms on the fake clock, so the read has to wait, and the checks below see both the
  // time passed and time slices given up meanwhile.
  fake::QueueLine("r", 40);
  EXPECT_EQ(DoorReadKey(), 'r');
  EXPECT_GE(fake::NowMs(), 40);
  EXPECT_GT(fake::TimeSliceReleases(), 0);

  SetIoMode(IoMode::LocalOnly);
  EXPECT_EQ(DoorReadKey(), 'k');
  // Both queues have been used up, and the fake throws where a real wait would go on, so the test
  // cannot hang.
  EXPECT_THROW(DoorReadKey(), fake::ScriptExhausted);
}

// A key wait that no input can ever end (no keyboard, and no line that is up) ends the
// program with exit code 0; a line that is still up keeps it waiting.
TEST_F(DoorIoRouting, ReadKeyEndsTheProgramWhenNoInputCanCome) {
  struct Case {
    const char* name;
    IoMode mode;
    bool line;
  };
  const Case cases[] = {
      {"local only", IoMode::LocalOnly, false},
      {"both sides, no line", IoMode::Both, false},
      {"both sides, the line's carrier gone", IoMode::Both, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Reset();
    if (c.line) {
      fake::LoadFossil();
      ASSERT_TRUE(FossilInit(0, 38400));
      // Dropped after FossilInit, so the link was set up with a carrier and has lost it by the
      // time the key is awaited.
      fake::DropCarrierAt(0);
    }
    fake::RemoveKeyboard();
    SetIoMode(c.mode);
    EXPECT_EQ(fake::RunFn([] { DoorReadKey(); }), 0);
  }
  fake::Reset();
  fake::LoadFossil();
  ASSERT_TRUE(FossilInit(0, 38400));
  fake::RemoveKeyboard();
  // The counterpart to the cases above: the keyboard is gone and no character is there yet, but
  // the carrier stands, so the read must wait until 40 ms instead of ending the program.
  fake::QueueLine("r", 40);
  SetIoMode(IoMode::Both);
  EXPECT_EQ(DoorReadKey(), 'r');
}

// Runs the output and key operations in one go with a character waiting on the line, so that even
// a status query would show up as an int 14h call.
TEST_F(DoorIoRouting, LocalOnlyNeverCallsTheLine) {
  SetIoMode(IoMode::LocalOnly);
  fake::PutFile(kAnsiPath, "abc");
  fake::QueueKeys("k");
  fake::QueueLine("r");
  DoorWrite("x");
  DoorGotoXY(1, 1);
  DoorSetColor(1, 2);
  DoorClearEol();
  DoorClearRows(1, 2);
  DoorShowAnsiFile(kAnsiPath);
  EXPECT_TRUE(DoorKeyAvailable());
  EXPECT_EQ(DoorReadKey(), 'k');
  EXPECT_TRUE(FossilCalls().empty());
}

TEST_F(DoorIoRouting, RemoteOnlyNeverWritesTheConsole) {
  SetIoMode(IoMode::RemoteOnly);
  fake::PutFile(kAnsiPath, "abc");
  DoorWrite("x");
  DoorGotoXY(1, 1);
  DoorSetColor(1, 2);
  DoorClearEol();
  DoorClearRows(1, 2);
  DoorShowAnsiFile(kAnsiPath);
  EXPECT_FALSE(AnyLocalOutput());
  // Joins single characters and blocks in the order sent. Clearing rows 1 to 2 adds a cursor move
  // and an erase per row, and the file's bytes come last.
  EXPECT_EQ(fake::LineBytes(), "x" + Csi("1;1H") + Csi("0;2;34;42m") + Csi("K") + Csi("1;1H") + Csi("K") +
                                   Csi("2;1H") + Csi("K") + "abc");
}

TEST_F(DoorIoTest, OpenConsoleOpensTheChannel) {
  DoorOpenConsole();
  EXPECT_EQ(fake::ConsoleOpens(), 1);
  EXPECT_EQ(fake::LocalBytes(), "");
}

// No driver is loaded here, yet RoutedSides still works, since it counts int 14h calls attempted
// and not characters delivered. Its probe writes a character, so it adds to the recorded output.
TEST_F(DoorIoTest, IoModeStartsBothAndResets) {
  EXPECT_EQ(RoutedSides(), IoMode::Both);
  SetIoMode(IoMode::LocalOnly);
  EXPECT_EQ(RoutedSides(), IoMode::LocalOnly);
  SetIoMode(IoMode::RemoteOnly);
  EXPECT_EQ(RoutedSides(), IoMode::RemoteOnly);
  ResetDoorIo();
  EXPECT_EQ(RoutedSides(), IoMode::Both);
}

}  // namespace
