// The drop file: local-call test, caller names, and the two updates, which must
// change one field only and never leave the file short, whatever call fails.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board_files/exit_info.h"
#include "tests/config/config_fixture.h"
#include "tests/support/fixtures.h"

namespace {

// Each test places a drop file in the fake file system, runs one of the four functions that use
// it, and checks the result code, the console and the file's bytes. A code of -1 is a normal
// return; 0 is the stop for a missing RA, and other codes are run-time error numbers. The updates
// share the table kUpdates, which pairs each call with the same change made by hand on a copy of
// the record. Loops call SetUp again where a pass needs a fresh file system and console.
constexpr const char* kDrop = "/bbs/ra/exitinfo.bbs";

// The shared drop file with leftovers in the two fields the updates write (WantChat
// neither 0 nor 1, a stale reason length), so that an update that writes nothing or
// the wrong value shows.
std::string MakeExitInfo(unsigned seed, int baud = 2400, std::string_view name = "Hans Meier",
                         std::string_view handle = "Hansi") {
  std::string record = fixture::MakeExitInfo(name, handle, static_cast<std::uint16_t>(baud), seed);
  record[kWantChatOffset] = '\x5A';
  // 47 differs from the lengths 3, 80 and 0 that the update cases expect, so a length byte left
  // unwritten shows in each of them.
  record[kPageReasonOffset] = 47;
  return record;
}

class ExitInfoTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    // RA has no separator at its end, so the code must add one to arrive at kDrop.
    fake::SetEnv("RA", "/bbs/ra");
    fake::MakeDir("/bbs/ra");
  }
};

TEST_F(ExitInfoTest, LocalCallFromBaudRate) {
  struct Case {
    const char* name;
    int baud;
    bool local;
  };
  // 256 has a low byte of zero, so a test of that byte alone would wrongly call it local.
  const Case cases[] = {{"zero", 0, true}, {"2400", 2400, false}, {"38400", 38400, false}, {"high byte only", 256, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::PutFile(kDrop, MakeExitInfo(1, c.baud));
    // Starting from the wrong answer makes the case fail if the call ends before it assigns.
    bool local = !c.local;
    EXPECT_EQ(fake::RunFn([&] { local = IsLocalCall(); }), -1);
    EXPECT_EQ(local, c.local);
  }
}

TEST_F(ExitInfoTest, NoUsableDropFileIsALocalCall) {
  for (const char* kind : {"missing", "read-only", "a FIFO"}) {
    SCOPED_TRACE(kind);
    SetUp();
    // The string_view makes this compare the text; two bare char pointers would compare addresses.
    // "missing" matches neither line and leaves no file.
    if (kind == std::string_view("read-only")) fake::PutFile(kDrop, MakeExitInfo(2, 2400), true);
    if (kind == std::string_view("a FIFO")) fake::PutFifo(kDrop);
    bool local = false;
    EXPECT_EQ(fake::RunFn([&] { local = IsLocalCall(); }), -1);
    EXPECT_TRUE(local);
    EXPECT_EQ(fake::RunFn(ReadCallerNames), -1);
    EXPECT_EQ(CallerName(), "local");
    EXPECT_EQ(CallerHandle(), "local");
  }
}

TEST_F(ExitInfoTest, DropFileNameMatchesWithoutRegardToCase) {
  // The directories differ in case too. With 9600 baud the answer is false only if the file was
  // found, since a missing one counts as local.
  fake::PutFile("/BBS/RA/EXITINFO.BBS", MakeExitInfo(3, 9600));
  bool local = true;
  EXPECT_EQ(fake::RunFn([&] { local = IsLocalCall(); }), -1);
  EXPECT_FALSE(local);
}

TEST_F(ExitInfoTest, CallerNamesCutAtTwenty) {
  struct Case {
    const char* name;
    std::string userName, userHandle;
    std::string wantName, wantHandle;
  };
  const std::string thirty = "Abcdefghijklmnopqrstuvwxyz0123";
  const Case cases[] = {
      {"short", "Otto", "Ot", "Otto", "Ot"},
      {"thirty characters", thirty, thirty, thirty.substr(0, 20), thirty.substr(0, 20)},
      {"exactly twenty", thirty.substr(0, 20), "x", thirty.substr(0, 20), "x"},
      {"empty", "", "", "", ""},
  };
  // There is no SetUp between the cases, so the empty names at the end must also clear those kept
  // from the case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::PutFile(kDrop, MakeExitInfo(4, 2400, c.userName, c.userHandle));
    EXPECT_EQ(fake::RunFn(ReadCallerNames), -1);
    EXPECT_EQ(std::string(CallerName().View()), c.wantName);
    EXPECT_EQ(std::string(CallerHandle().View()), c.wantHandle);
  }
}

TEST_F(ExitInfoTest, CallerNamesWithoutRaDoNotStop) {
  // Drops the RA that SetUp set. Unlike SetWantChat, reading the names must then carry on without
  // a message.
  fake::Reset();
  EXPECT_EQ(fake::RunFn(ReadCallerNames), -1);
  EXPECT_EQ(CallerName(), "local");
  EXPECT_EQ(fake::LocalBytes(), "");
}

TEST_F(ExitInfoTest, ShortDropFileIsARunTimeError) {
  // One byte less than a record is the longest file that must still fail.
  const std::string shortFile = MakeExitInfo(5).substr(0, kExitInfoSize - 1);
  const struct {
    const char* name;
    void (*call)();
  } calls[] = {
      {"IsLocalCall", [] { IsLocalCall(); }},
      {"ReadCallerNames", [] { ReadCallerNames(); }},
      {"SetWantChat", [] { SetWantChat(true); }},
      {"StorePageReason", [] { StorePageReason("why"); }},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    SetUp();
    fake::PutFile(kDrop, shortFile);
    EXPECT_EQ(fake::Run(c.call), 100);
    EXPECT_EQ(fake::LocalBytes(), "Runtime error 100\r\n");
    EXPECT_EQ(fake::FileBytes(kDrop), shortFile);
  }
}

// The record as `change` leaves it, against the one written by the update.
struct UpdateCase {
  const char* name;
  // Plain function pointers, so the lambdas in the table cannot capture anything.
  void (*update)();
  void (*change)(std::string& record);
};

const UpdateCase kUpdates[] = {
    {"want chat on", [] { SetWantChat(true); }, [](std::string& r) { r[kWantChatOffset] = 1; }},
    {"want chat off", [] { SetWantChat(false); }, [](std::string& r) { r[kWantChatOffset] = 0; }},
    {"short reason", [] { StorePageReason("Hi!"); },
     [](std::string& r) {
       // The reason is a length byte followed by its characters. Only 1 + 3 bytes change here;
       // what lay behind them in the field has to stay.
       r[kPageReasonOffset] = 3;
       r.replace(kPageReasonOffset + 1, 3, "Hi!");
     }},
    {"long reason cut at 80", [] { StorePageReason(Text(std::string(60, 'a') + std::string(40, 'b'))); },
     [](std::string& r) {
       // Of 60 a's and 40 b's, the first 80 characters are 60 a's and 20 b's, so a cut at the
       // wrong end would show.
       r[kPageReasonOffset] = 80;
       r.replace(kPageReasonOffset + 1, 80, std::string(60, 'a') + std::string(20, 'b'));
     }},
    {"empty reason", [] { StorePageReason(""); }, [](std::string& r) { r[kPageReasonOffset] = 0; }},
};

TEST_F(ExitInfoTest, UpdatesChangeOneFieldOnly) {
  for (const UpdateCase& c : kUpdates) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::string before = MakeExitInfo(6);
    std::string want = before;
    c.change(want);
    fake::PutFile(kDrop, before);
    EXPECT_EQ(fake::Run(c.update), -1);
    const std::string after = fake::FileBytes(kDrop);
    // Stops here on a wrong size, because the loop below indexes both strings up to kExitInfoSize.
    ASSERT_EQ(after.size(), static_cast<size_t>(kExitInfoSize));
    for (int i = 0; i < kExitInfoSize; ++i) {
      if (after[i] != want[i]) ADD_FAILURE() << "byte " << i << " differs";
    }
    // Also proves that no working copy is left beside the drop file.
    EXPECT_EQ(fake::FileNames(), std::vector<std::string>{kDrop});
    EXPECT_EQ(fake::LocalBytes(), "");
  }
}

TEST_F(ExitInfoTest, UpdateKeepsTheBoardsSpellingOfTheName) {
  const std::string before = MakeExitInfo(7);
  fake::PutFile("/bbs/ra/EXITINFO.BBS", before);
  EXPECT_EQ(fake::RunFn([] { SetWantChat(true); }), -1);
  std::string want = before;
  want[kWantChatOffset] = 1;
  // An update that wrote under its own lower-case name would leave a second file, and the board
  // would go on reading the old one.
  EXPECT_EQ(fake::FileNames(), std::vector<std::string>{"/bbs/ra/EXITINFO.BBS"});
  EXPECT_EQ(fake::FileBytes("/bbs/ra/EXITINFO.BBS"), want);
}

TEST_F(ExitInfoTest, UpdatesWithoutDropFileTouchNothing) {
  for (const UpdateCase& c : kUpdates) {
    SCOPED_TRACE(c.name);
    SetUp();
    EXPECT_EQ(fake::Run(c.update), -1);
    EXPECT_TRUE(fake::FileNames().empty());
    // These 7 bytes are far short of a record, so reading them would end with error 100; the -1
    // shows the file is passed over.
    fake::PutFile(kDrop, "board's", /*readOnly=*/true);
    EXPECT_EQ(fake::Run(c.update), -1);
    EXPECT_EQ(fake::FileBytes(kDrop), "board's");
    // A FIFO is never read, so the update waits for nothing.
    fake::PutFifo(kDrop);
    EXPECT_EQ(fake::Run(c.update), -1);
  }
}

TEST_F(ExitInfoTest, UpdateWithoutRaStops) {
  fake::Reset();
  EXPECT_EQ(fake::RunFn([] { SetWantChat(true); }), 0);
  EXPECT_NE(fake::LocalBytes().find("*** RA Variable nicht gefunden ***"), std::string::npos);
}

// Whichever file call fails, once or from then on, the drop file holds either the
// old record or the new one, never anything short; a failure ends with its number.
TEST_F(ExitInfoTest, FailureAtAnyCallLeavesOldOrNewRecord) {
  for (const UpdateCase& c : kUpdates) {
    for (bool fromThenOn : {false, true}) {
      bool completed = false;
      int failedRuns = 0;
      for (int n = 1; !completed && n < 50; ++n) {
        SCOPED_TRACE(std::string(c.name) + (fromThenOn ? ", from then on" : ", once") + ", call " +
                     std::to_string(n));
        SetUp();
        const std::string before = MakeExitInfo(8);
        std::string want = before;
        c.change(want);
        fake::PutFile(kDrop, before);
        // Taken after the setup, so that only the update's own file calls are counted.
        const int start = fake::FileCallCount();
        fake::FailFileCall(n, 5, fromThenOn);
        const int code = fake::Run(c.update);
        // Fewer than n calls means the failure never struck and the update ran through. If an
        // update makes 8 calls, n = 8 still fails and n = 9 ends the loop.
        completed = fake::FileCallCount() - start < n;
        const std::string after = fake::FileBytes(kDrop);
        EXPECT_TRUE(after == before || after == want);
        if (code == -1) {
          // Only the file-exists test may swallow the failure; then nothing changed.
          if (!completed) {
            EXPECT_EQ(after, before);
          }
        } else {
          ++failedRuns;
          EXPECT_EQ(code, 5);
          // An error code promises the old record, so no step after the new one has taken its
          // place may report a failure.
          EXPECT_EQ(after, before);
          EXPECT_EQ(fake::LocalBytes(), "Runtime error 5\r\n");
        }
        if (completed) {
          EXPECT_EQ(after, want);
        }
        // A single failure leaves no stray file behind.
        if (!fromThenOn) {
          // When calls keep failing, erasing the working copy fails as well, so a leftover is
          // accepted in that case.
          EXPECT_EQ(fake::FileNames(), std::vector<std::string>{kDrop});
        }
      }
      // Without this, a loop that ran into its limit of 50 would pass unnoticed.
      EXPECT_TRUE(completed);
      EXPECT_GE(failedRuns, 5);  // open, read, close, create, write, close, rename
    }
  }
}

TEST_F(ExitInfoTest, DiskFullKeepsTheOldRecord) {
  const std::string before = MakeExitInfo(9);
  fake::PutFile(kDrop, before);
  // The old record and a full new copy need 2 * kExitInfoSize bytes together. One byte less lets
  // the copy start but not finish, while the old file is still in place.
  fake::SetDiskCapacity(2 * kExitInfoSize - 1);
  EXPECT_EQ(fake::RunFn([] { StorePageReason("disk full"); }), 101);
  EXPECT_EQ(fake::FileBytes(kDrop), before);
  EXPECT_EQ(fake::FileNames(), std::vector<std::string>{kDrop});
  EXPECT_EQ(fake::LocalBytes(), "Runtime error 101\r\n");
}

}  // namespace
