// The fake platform's behaviours that every other test relies on: the disk's name
// matching and error numbers, failing file calls, the clock, the FOSSIL driver and the
// guard against a program that waits for ever.

#include <gtest/gtest.h>

#include "platform/fake/fake.h"

namespace {

class FakeTest : public ::testing::Test {
 protected:
  // The fake's disk, clock and line are shared by the whole program, so each test starts by
  // clearing what the one before it left.
  void SetUp() override { fake::Reset(); }
};

// Uses EXPECT because ASSERT needs a function that returns void. A failed open is therefore
// reported and the result is an empty string. One read of 256 bytes is made, so a longer file
// would come back cut.
std::string ReadAll(std::string_view path) {
  DosFile file;
  EXPECT_EQ(DosOpenReadOnly(path, file), kDosOk) << path;
  char buffer[256];
  int got = 0;
  EXPECT_EQ(DosRead(file, buffer, sizeof buffer, got), kDosOk);
  EXPECT_EQ(DosClose(file), kDosOk);
  return std::string(buffer, static_cast<size_t>(got));
}

TEST_F(FakeTest, NamesMatchWithoutCaseExactNameFirst) {
  // Two names that differ only in case can stand side by side on this disk. Asking for either
  // spelling must give that very file, and only without an exact match does the other case count.
  fake::PutFile("/door/TOVAK.CFG", "upper");
  fake::PutFile("/door/tovak.cfg", "lower");
  fake::PutFile("/ra/ExitInfo.Bbs", "drop");
  EXPECT_EQ(ReadAll("/door/tovak.cfg"), "lower");
  EXPECT_EQ(ReadAll("/door/TOVAK.CFG"), "upper");
  EXPECT_EQ(ReadAll("/RA/EXITINFO.BBS"), "drop");

  // A new file takes the directory as the disk spells it and the name as given.
  DosFile file;
  ASSERT_EQ(DosCreateNoForeignLink("/DOOR/Chat.Log", file), kDosOk);
  ASSERT_EQ(DosClose(file), kDosOk);
  EXPECT_TRUE(fake::HasFile("/door/Chat.Log"));
  // Creating an existing file empties it and keeps its name.
  ASSERT_EQ(DosCreateNoForeignLink("/ra/exitinfo.bbs", file), kDosOk);
  ASSERT_EQ(DosClose(file), kDosOk);
  EXPECT_TRUE(fake::HasFile("/ra/ExitInfo.Bbs"));
  EXPECT_EQ(fake::FileBytes("/ra/ExitInfo.Bbs"), "");
  // A bare name stands in the current directory "/".
  fake::PutFile("TOV_TIME.K7R", "t");
  EXPECT_EQ(ReadAll("/tov_time.k7r"), "t");
}

TEST_F(FakeTest, OpenAndCreateGiveDosErrors) {
  fake::PutFile("/door/plain.txt", "x");
  fake::PutFile("/door/locked.txt", "x", true);
  // Makes the parent as well: the row that asks for "/empty/none" wants file not found, not path
  // not found.
  fake::MakeDir("/empty/sub");
  struct Case {
    const char* name;
    // The three opening calls share this signature, so a row can name the function directly.
    int (*call)(std::string_view, DosFile&);
    const char* path;
    int want;
  };
  const Case cases[] = {
      {"open missing file", DosOpen, "/door/none.txt", kDosFileNotFound},
      {"open in missing dir", DosOpen, "/nodir/plain.txt", kDosPathNotFound},
      {"open a directory", DosOpen, "/empty/SUB", kDosAccessDenied},
      {"open read-only file", DosOpen, "/door/locked.txt", kDosAccessDenied},
      {"read-only open of read-only file", DosOpenReadOnly, "/door/locked.txt", kDosOk},
      {"read-only open of missing file", DosOpenReadOnly, "/empty/none", kDosFileNotFound},
      {"create over read-only file", DosCreateNoForeignLink, "/door/LOCKED.TXT", kDosAccessDenied},
      {"create in missing dir", DosCreateNoForeignLink, "/door/nodir/new.txt", kDosPathNotFound},
      {"create in made dir", DosCreateNoForeignLink, "/empty/sub/new.txt", kDosOk},
  };
  // The disk is not reset between the rows, so a file made by one stays for those after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosFile file;
    EXPECT_EQ(c.call(c.path, file), c.want);
    if (c.want == kDosOk) {
      EXPECT_EQ(DosClose(file), kDosOk);
    }
  }

  DosFile file;
  // The file itself may be written, so the refusal below comes from the handle's read-only mode.
  ASSERT_EQ(DosOpenReadOnly("/door/plain.txt", file), kDosOk);
  int written = 0;
  EXPECT_EQ(DosWrite(file, "y", 1, written), kDosAccessDenied);
  EXPECT_EQ(DosClose(file), kDosOk);
  // Closing sets the handle to -1, and the read and the second close below are then refused as
  // invalid instead of reaching some other open file.
  EXPECT_EQ(file.handle, -1);
  int got = 0;
  char byte;
  EXPECT_EQ(DosRead(file, &byte, 1, got), kDosInvalidHandle);
  EXPECT_EQ(DosClose(file), kDosInvalidHandle);
}

TEST_F(FakeTest, ReplaceFileRewritesWholeOrRefuses) {
  // Longer than its replacement, so a rewrite that did not cut the file would leave a visible tail
  // after "new".
  fake::PutFile("/door/TOV_TIME.K7R", "old and longer");
  ASSERT_EQ(DosReplaceFile("/door/tov_time.k7r", "new", 3), kDosOk);
  // The whole list is compared: the old spelling stays, and no helper file is left beside it.
  EXPECT_EQ(fake::FileNames(), std::vector<std::string>{"/door/TOV_TIME.K7R"});
  EXPECT_EQ(fake::FileBytes("/door/TOV_TIME.K7R"), "new");
  ASSERT_EQ(DosReplaceFile("/door/New.Tbl", "made", 4), kDosOk);
  EXPECT_EQ(fake::FileBytes("/door/New.Tbl"), "made");

  fake::PutFile("/door/locked", "old", true);
  fake::PutFifo("/door/fifo");
  // Three things that exist but may not be replaced, a read-only file, a FIFO and a directory,
  // give the same error. Only the missing directory gives another.
  EXPECT_EQ(DosReplaceFile("/door/locked", "x", 1), kDosAccessDenied);
  EXPECT_EQ(DosReplaceFile("/door/fifo", "x", 1), kDosAccessDenied);
  EXPECT_EQ(DosReplaceFile("/door", "x", 1), kDosAccessDenied);
  EXPECT_EQ(DosReplaceFile("/nodir/x", "x", 1), kDosPathNotFound);
  EXPECT_EQ(fake::FileBytes("/door/locked"), "old");

  // The new bytes need room beside the old ones, as a new file beside them would.
  fake::SetDiskCapacity(static_cast<long>(3 + 4 + 3) + 5 - 1);
  // The files hold 3 + 4 + 3 = 10 bytes and the new copy needs 5, so 15 would do and the limit is
  // 14. Counting only the growth, 10 - 3 + 5 = 12 would have fitted; the refusal shows that old
  // and new are counted together.
  EXPECT_EQ(DosReplaceFile("/door/tov_time.k7r", "newer", 5), kDosDiskWrite);
  EXPECT_EQ(fake::FileBytes("/door/TOV_TIME.K7R"), "new");
}

TEST_F(FakeTest, FifoOpensAndIsADevice) {
  fake::PutFifo("/ra/EXITINFO.BBS");
  fake::PutFile("/ra/plain", "x");
  DosFile file;
  bool device = false;
  ASSERT_EQ(DosOpen("/ra/exitinfo.bbs", file), kDosOk);
  ASSERT_EQ(DosIsDevice(file, device), kDosOk);
  EXPECT_TRUE(device);
  char byte;
  int got = 0;
  // Nobody writes to the FIFO, so a real read would wait for ever; the fake throws instead. The
  // handle stays open through the exception and still has to be closed.
  EXPECT_THROW(DosRead(file, &byte, 1, got), fake::ScriptExhausted);
  ASSERT_EQ(DosClose(file), kDosOk);
  ASSERT_EQ(DosOpen("/ra/plain", file), kDosOk);
  ASSERT_EQ(DosIsDevice(file, device), kDosOk);
  EXPECT_FALSE(device);
  ASSERT_EQ(DosClose(file), kDosOk);
}

TEST_F(FakeTest, LinksAreFollowedButForeignOnesNotByTheLogsCalls) {
  fake::PutFile("/nodes/real.k7r", "old");
  fake::MakeDir("/door");
  fake::MakeDir("/logs");
  // A relative target starts from the link's own directory: "/door" and "../nodes/real.k7r" lead
  // to "/nodes/real.k7r".
  fake::PutLink("/door/TOV_TIME.K7R", "../nodes/real.k7r");
  // The target does not exist yet, so the create below can be shown to leave nothing behind at the
  // far end of a foreign link.
  fake::PutLink("/logs/chat.log", "/nodes/secret.txt", /*foreign=*/true);
  // The link leads to itself. Following it has to end with an error, here path not found, rather
  // than go round without end.
  fake::PutLink("/door/loop", "loop");
  ASSERT_EQ(DosReplaceFile("/door/tov_time.k7r", "new", 3), kDosOk);
  EXPECT_EQ(fake::FileBytes("/nodes/real.k7r"), "new");
  EXPECT_EQ(ReadAll("/door/TOV_TIME.K7R"), "new");
  EXPECT_EQ(DosReplaceFile("/door/loop", "x", 1), kDosPathNotFound);

  DosFile file;
  EXPECT_EQ(DosOpenNoForeignLink("/logs/CHAT.LOG", file), kDosAccessDenied);
  EXPECT_EQ(DosCreateNoForeignLink("/logs/chat.log", file), kDosAccessDenied);
  EXPECT_FALSE(fake::HasFile("/nodes/secret.txt"));
  // Every other call follows it: an open reaches the file it leads to.
  fake::PutFile("/nodes/secret.txt", "s");
  EXPECT_EQ(ReadAll("/logs/chat.log"), "s");
  // The same call that refused the foreign link accepts this one, so it is the owner of a link
  // that decides and not the link as such.
  ASSERT_EQ(DosOpenNoForeignLink("/door/tov_time.k7r", file), kDosOk);
  ASSERT_EQ(DosClose(file), kDosOk);

  // Removing it takes the link away, not what it leads to.
  fake::RemoveFile("/door/tov_time.k7r");
  EXPECT_EQ(DosOpen("/door/tov_time.k7r", file), kDosFileNotFound);
  EXPECT_EQ(fake::FileBytes("/nodes/real.k7r"), "new");
}

TEST_F(FakeTest, FailFileCallCountsEveryCall) {
  fake::PutFile("/f", "abc");
  DosFile file;
  ASSERT_EQ(DosOpen("/f", file), kDosOk);  // call 1
  // The number counts from this moment: the size call is the first, the write the second and so
  // the one that fails. The numbers in the comments beside the calls count from the start of the
  // test, as FileCallCount() does.
  fake::FailFileCall(2, kDosAccessDenied);
  long size = 0;
  EXPECT_EQ(DosFileSize(file, size), kDosOk);  // 2
  EXPECT_EQ(size, 3);
  int written = 0;
  EXPECT_EQ(DosWrite(file, "xyz", 3, written), kDosAccessDenied);  // 3 fails, writes nothing
  // Only the one call was set to fail, so the next works again.
  EXPECT_EQ(DosSeek(file, 0), kDosOk);                              // 4
  EXPECT_EQ(fake::FileCallCount(), 4);
  EXPECT_EQ(fake::FileBytes("/f"), "abc");

  // With the last argument true the failure is not used up: the close and the three calls after it
  // all give 5.
  fake::FailFileCall(1, 5, true);
  EXPECT_EQ(DosClose(file), 5);  // fails, yet the handle is released
  EXPECT_EQ(file.handle, -1);
  EXPECT_EQ(DosCreateNoForeignLink("/f", file), 5);
  EXPECT_EQ(DosReplaceFile("/f", "g", 1), 5);
  EXPECT_EQ(DosOpenReadOnly("/f", file), 5);
  EXPECT_EQ(fake::FileBytes("/f"), "abc");
  // Four calls before and four since, so failed calls count, and DosReplaceFile counts as one
  // whatever it does inside.
  EXPECT_EQ(fake::FileCallCount(), 8);
}

TEST_F(FakeTest, DiskCapacityShortensWrites) {
  fake::PutFile("/a", "12345");
  // The limit is for the whole disk: 5 bytes are in use, so 3 more can be added.
  fake::SetDiskCapacity(8);
  DosFile file;
  ASSERT_EQ(DosOpen("/a", file), kDosOk);
  int written = 0;
  ASSERT_EQ(DosSeek(file, 2), kDosOk);
  EXPECT_EQ(DosWrite(file, "abcdefgh", 8, written), kDosOk);  // 3 overwrite, 3 new
  // From position 2 the write covers 3 old bytes at no cost and adds 3 new ones, then stops. A
  // full disk is reported as success with a short count, so a program must compare the count and
  // not just the error.
  EXPECT_EQ(written, 6);
  EXPECT_EQ(DosWrite(file, "z", 1, written), kDosOk);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(DosClose(file), kDosOk);
  EXPECT_EQ(fake::FileBytes("/a"), "12abcdef");
}

TEST_F(FakeTest, ClockRollsOverMidnightAndYear) {
  DosDate date = GetDate();
  DosTime time = GetTime();
  EXPECT_EQ((std::vector<int>{date.year, date.month, date.day, date.dayOfWeek}), (std::vector<int>{2026, 12, 21, 1}));
  EXPECT_EQ((std::vector<int>{time.hour, time.minute, time.second, time.hundredths}), (std::vector<int>{12, 0, 0, 0}));

  // The day of the week given here is 0, yet the date read back after midnight is a Friday, 5: it
  // is worked out from the date.
  fake::SetClock({2026, 12, 31, 0}, {23, 59, 59, 98});
  time = GetTime();
  EXPECT_EQ(time.hundredths, 98);
  // From 59.98 seconds, 20 milliseconds are two hundredths, just enough to carry through minute,
  // hour, day, month and year at once.
  Delay(20);
  date = GetDate();
  time = GetTime();
  EXPECT_EQ((std::vector<int>{date.year, date.month, date.day, date.dayOfWeek}), (std::vector<int>{2027, 1, 1, 5}));
  EXPECT_EQ((std::vector<int>{time.hour, time.minute, time.second, time.hundredths}), (std::vector<int>{0, 0, 0, 0}));
  // The running count of milliseconds is separate from the calendar: SetClock did not move it,
  // only the delay did.
  EXPECT_EQ(fake::NowMs(), 20);

  fake::SetClock({2027, 1, 2, 0}, {23, 30, 0, 0});  // Saturday
  // One hour from 23:30 on Saturday reaches 00:30 on Sunday, where the day of the week wraps from
  // 6 to 0.
  Delay(60 * 60 * 1000);
  date = GetDate();
  EXPECT_EQ(date.day, 3);
  EXPECT_EQ(date.dayOfWeek, 0);
  EXPECT_EQ(GetTime().hour, 0);
  EXPECT_EQ(GetTime().minute, 30);
}

TEST_F(FakeTest, WaitsMoveTimeAndEndlessWaitsThrow) {
  // Both keys fall due at 500 milliseconds, so at time 0 none is pressed yet.
  fake::QueueKeys("ab", 500);
  EXPECT_FALSE(ConsoleKeyPressed());
  Registers slice;
  auto release = [&slice] {
    // AX is loaded anew for each release because Intr works on the same registers and may leave an
    // answer in them.
    slice.ax = 0x1680;
    Intr(kIntMultiplex, slice);
  };
  release();
  EXPECT_EQ(fake::NowMs(), 10);  // a release rests a few milliseconds at most
  // Reading a key that is not yet due moves the clock straight to its time, from 10 to 500, with
  // no real waiting.
  EXPECT_EQ(ConsoleReadKey(), 'a');
  EXPECT_EQ(fake::NowMs(), 500);
  release();  // a key is due: back at once
  EXPECT_EQ(fake::NowMs(), 500);
  EXPECT_TRUE(ConsoleKeyPressed());
  EXPECT_EQ(ConsoleReadKey(), 'b');
  // Both releases count, including the one that came back at once.
  EXPECT_EQ(fake::TimeSliceReleases(), 2);

  // The queue is empty and nothing more is due, so a wait could not end. The exception turns a
  // hanging program into a failing test.
  EXPECT_THROW(ConsoleReadKey(), fake::ScriptExhausted);
  EXPECT_THROW(release(), fake::ScriptExhausted);
  // A loop that keeps releasing while it ignores a waiting key still ends.
  fake::QueueKeys("k");
  EXPECT_THROW(
      {
        for (;;) release();
      },
      fake::ScriptExhausted);

  fake::SetTimeLimitMs(1000);
  // The clock already stands at 500 or later, so another 1000 milliseconds would pass the limit.
  EXPECT_THROW(Delay(1000), fake::ScriptExhausted);
  // Run gives the code that the program ended with, or -1 when the function simply returned
  // without ending the program.
  EXPECT_EQ(fake::Run([] { EndProgram(3); }), 3);
  EXPECT_EQ(fake::Run([] {}), -1);
}

TEST_F(FakeTest, FossilDriverAnswersOnlyWhenLoaded) {
  Registers regs;
  regs.ax = 0x0400;
  // With no driver loaded the interrupt leaves AX as it was, which is how a program can tell that
  // nobody answered.
  Intr(kIntFossil, regs);
  EXPECT_EQ(regs.ax, 0x0400);

  fake::LoadFossil({.present = true, .carrier = true, .firstPort = 0, .lastPort = 1});
  // Ports 0 and 1 are served, so port 2 is ignored like a missing driver. AX still holds 0400h
  // afterwards, and the next call can go out with just DX changed.
  regs.dx = 2;
  Intr(kIntFossil, regs);
  EXPECT_EQ(regs.ax, 0x0400);
  regs.dx = 1;
  Intr(kIntFossil, regs);
  EXPECT_EQ(regs.ax, 0x1954);

  // The times are on the fake clock, which still stands at 0: two bytes at 100, the hang-up at
  // 300.
  fake::QueueLine("xy", 100);
  fake::DropCarrierAt(300);
  regs.ax = 0x0300;
  Intr(kIntFossil, regs);
  EXPECT_EQ(regs.ax, 0x6088);  // carrier, nothing received yet
  // AL holds a leftover value on purpose; the answer 0078h shows that it does not mix with the
  // received byte.
  regs.ax = 0x02AA;
  regs.bx = 0x1234;
  Intr(kIntFossil, regs);
  EXPECT_EQ(regs.ax, 0x0078);  // 'x', waited for
  EXPECT_EQ(regs.bx, 0x1234);
  // The receive waited by moving the clock to the moment the bytes were due. "y" came with "x", so
  // the next status shows a byte ready.
  EXPECT_EQ(fake::NowMs(), 100);
  regs.ax = 0x0300;
  Intr(kIntFossil, regs);
  EXPECT_EQ(regs.ax, 0x6188);

  regs.ax = 0x0141;
  Intr(kIntFossil, regs);
  const char block[] = "hello";
  regs.ax = 0x1900;
  regs.cx = 5;
  regs.esdi = block;
  Intr(kIntFossil, regs);
  EXPECT_EQ(regs.ax, 5);
  EXPECT_EQ(fake::LineBytes(), "Ahello");
  // One entry for the single character and one for the block, although LineBytes() joins them to
  // "Ahello".
  ASSERT_EQ(fake::Outputs().size(), 2u);
  EXPECT_EQ(fake::Outputs()[1].side, fake::Side::LineBlock);
  // The log also holds the two calls that no driver answered: three with 04h, two with 03h, then
  // 02h, 01h and 19h. Index 4 is therefore the receive, kept with its registers before and after.
  ASSERT_EQ(fake::Interrupts().size(), 8u);
  EXPECT_EQ(fake::Interrupts()[4].in.ax, 0x02AA);
  EXPECT_EQ(fake::Interrupts()[4].out.ax, 0x0078);

  // The hang-up: 'y' and the modem's text still wait, what is sent is lost.
  Delay(200);
  // The delay took the clock from 100 to 300, the moment set for the hang-up.
  regs.ax = 0x0300;
  Intr(kIntFossil, regs);
  EXPECT_EQ(regs.ax, 0x6108);
  regs.ax = 0x0141;
  Intr(kIntFossil, regs);
  EXPECT_EQ(fake::LineBytes(), "Ahello");
  std::string received;
  // AX is loaded before each call because the answer overwrites it. A zero can end the loop since
  // no waiting byte is zero, and it proves that the drained line no longer makes a receive wait.
  for (regs.ax = 0x0200, Intr(kIntFossil, regs); regs.ax != 0; regs.ax = 0x0200, Intr(kIntFossil, regs)) {
    received += static_cast<char>(regs.al());
  }
  EXPECT_EQ(received, "y\r\nNO CARRIER\r\n") << "then 02h answers 0 at once";
}

}  // namespace
