// The runtime services on top of the seam: the plain console's colour sequences as the
// sysop's screen shows them, short record reads and writes, and the run-time error.

#include "platform/runtime.h"

#include <gtest/gtest.h>

#include "platform/fake/fake.h"
#include "tests/support/screen.h"

namespace {

// Both resets are needed before a test: one empties the fake platform, the other puts the plain
// console back to its starting colours, light grey on black.
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    ResetPlainConsole();
  }
};

TEST_F(RuntimeTest, PlainConsoleColourSequences) {
  struct Case {
    const char* name;
    void (*act)();
    const char* want;
  };
  // PC colours number red and blue the other way round from ANSI: 14 is 8 + 6, so bold (1) and 33;
  // 16 + 4 is blink (5) and 31. A background keeps its low three bits: 9 & 7 is 1, blue, hence 44.
  const Case cases[] = {
      {"yellow", [] { TextColor(14); }, "\x1b[0;1;33;40m"},
      {"red blinking", [] { TextColor(16 + 4); }, "\x1b[0;5;31;40m"},
      {"blue background keeps colour", [] { TextColor(3); TextBackground(1); }, "\x1b[0;36;40m\x1b[0;36;44m"},
      {"background cut to 0-7", [] { TextBackground(9); }, "\x1b[0;37;44m"},
      {"clear screen", [] { ClrScr(); }, "\x1b[0;37;40m\x1b[2J\x1b[1;1H"},
      {"cursor", [] { GotoXY(5, 3); }, "\x1b[3;5H"},
      {"line", [] { CrtWriteLn("ab"); }, "ab\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a fresh start a row would inherit the colours and the output of the row before it.
    fake::Reset();
    ResetPlainConsole();
    c.act();
    EXPECT_EQ(fake::LocalBytes(), c.want);
  }
  EXPECT_EQ(fake::LineBytes(), "");
}

TEST_F(RuntimeTest, PlainConsoleAsTheSysopSeesIt) {
  TextBackground(1);
  ClrScr();
  GotoXY(10, 4);
  TextColor(12);
  CrtWrite("Fehler");
  EXPECT_EQ(ColorsAfter(fake::LocalBytes()).text, 12);
  EXPECT_EQ(ColorsAfter(fake::LocalBytes()).background, 1);
  Screen screen;
  screen.Feed(fake::LocalBytes());
  // Columns count from 1, so text at column 10 has nine blanks before it.
  EXPECT_EQ(screen.Row(4), "         Fehler");
  EXPECT_EQ(screen.Fg(10, 4), 12);
  EXPECT_EQ(screen.Bg(10, 4), 1);
  EXPECT_EQ(screen.Bg(80, 25), 1) << "the clear takes the background";
}

TEST_F(RuntimeTest, RecordsReportShortReadsAndWrites) {
  fake::PutFile("/data", "12345");
  DosFile file;
  ASSERT_EQ(DosOpen("/data", file), kDosOk);
  char buffer[8];
  EXPECT_EQ(DosReadRecord(file, buffer, 4), kDosOk);
  // Only one of the five bytes is left, and a partial record counts as past the end just as an
  // empty one does.
  EXPECT_EQ(DosReadRecord(file, buffer, 4), kDosReadPastEnd);
  EXPECT_EQ(DosReadRecord(file, buffer, 4), kDosReadPastEnd);

  // The reads stopped at byte 5, so "abc" fills the disk to exactly 8 and "def" finds no room.
  fake::SetDiskCapacity(8);
  EXPECT_EQ(DosWriteRecord(file, "abc", 3), kDosOk);
  EXPECT_EQ(DosWriteRecord(file, "def", 3), kDosDiskWrite);
  EXPECT_EQ(fake::FileBytes("/data"), "12345abc");

  // An error from the file call itself comes back unchanged, not turned into the short-count codes
  // above.
  fake::FailFileCall(1, kDosAccessDenied);
  EXPECT_EQ(DosWriteRecord(file, "x", 1), kDosAccessDenied);
  fake::FailFileCall(1, kDosInvalidHandle);
  EXPECT_EQ(DosReadRecord(file, buffer, 1), kDosInvalidHandle);
  EXPECT_EQ(DosClose(file), kDosOk);
}

TEST_F(RuntimeTest, RunTimeErrorReportsAndEnds) {
  // -1 means the program returned without ending itself; otherwise Run gives the exit code.
  EXPECT_EQ(fake::Run([] { CheckIo(kDosOk); }), -1);
  EXPECT_EQ(fake::LocalBytes(), "");
  EXPECT_EQ(fake::Run([] { CheckIo(kDosFileNotFound); }), 2);
  EXPECT_EQ(fake::LocalBytes(), "Runtime error 2\r\n");
  // Local output carries over from one Run to the next, so the first message must be cleared.
  fake::Reset();
  EXPECT_EQ(fake::Run([] { RunTimeError(101); }), 101);
  EXPECT_EQ(fake::LocalBytes(), "Runtime error 101\r\n");
}

}  // namespace
