// The door's chat-time check: which table byte the clock picks across the week, what
// counts as allowed, no table file, and a table file that is too short.

#include <gtest/gtest.h>

#include <string>

#include "chattime/chat_time.h"
#include "chattime/chat_time_check.h"
#include "platform/fake/fake.h"
#include "platform/runtime.h"

namespace {

constexpr const char* kTablePath = "/door/TOV_TIME.K7R";

class ChatTimeCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    ResetPlainConsole();
    ResetChatTimeCheck();
    fake::SetParams({"/door/chatdoor"});
    fake::MakeDir("/door");
  }

  // The answer, the program having returned normally.
  static bool Allowed() {
    bool allowed = false;
    EXPECT_EQ(fake::RunFn([&] { allowed = ChatTimeAllowed(); }), -1);
    return allowed;
  }
};

// 2026-12-21 is a Monday; the fake takes the day of the week from the date.
DosDate DayOfWeek(int mondayOffset) { return DosDate{2026, 12, 21 + mondayOffset, 0}; }

TEST_F(ChatTimeCheckTest, ClockPicksTheByteOfItsHalfHour) {
  struct Case {
    const char* name;
    int mondayOffset;  // 0 Monday .. 6 Sunday
    int hour, minute;
    int offset;
  };
  const Case cases[] = {
      {"Monday 00:00", 0, 0, 0, 0},
      {"Monday 00:29, minute 29 is the first half", 0, 0, 29, 0},
      {"Monday 00:30, minute 30 is the second half", 0, 0, 30, 1},
      {"Tuesday 09:45", 1, 9, 45, 48 + 19},
      {"Saturday 12:29", 5, 12, 29, 264},
      {"Saturday 12:30", 5, 12, 30, 265},
      {"Sunday 00:00, the last block", 6, 0, 0, 288},
      {"Sunday 23:59", 6, 23, 59, 335},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the expected byte allowed, then every byte but it: nothing else can answer.
    std::string onlyThis(kChatTimeSize, '\0');
    onlyThis[c.offset] = '\x01';
    std::string allButThis(kChatTimeSize, '\x01');
    allButThis[c.offset] = '\0';

    SetUp();
    fake::SetClock(DayOfWeek(c.mondayOffset), DosTime{c.hour, c.minute, 0, 0});
    fake::PutFile(kTablePath, onlyThis);
    EXPECT_TRUE(Allowed());
    fake::PutFile(kTablePath, allButThis);
    EXPECT_FALSE(Allowed());
  }
}

TEST_F(ChatTimeCheckTest, EveryNonZeroByteAllows) {
  fake::SetClock(DayOfWeek(2), DosTime{18, 10, 0, 0});
  const int offset = SlotOffset(2, 36);
  for (int value : {0, 1, 2, 255}) {
    SCOPED_TRACE(value);
    std::string table(kChatTimeSize, '\0');
    table[offset] = static_cast<char>(value);
    fake::PutFile(kTablePath, table);
    EXPECT_EQ(Allowed(), value != 0);
  }
}

TEST_F(ChatTimeCheckTest, NoTableFileAllowsAtAnyTime) {
  EXPECT_TRUE(Allowed());
  EXPECT_TRUE(fake::FileNames().empty());
}

TEST_F(ChatTimeCheckTest, FileNameIsMatchedWithoutLetterCase) {
  fake::PutFile("/door/tov_time.k7r", std::string(kChatTimeSize, '\0'));
  EXPECT_FALSE(Allowed());
}

TEST_F(ChatTimeCheckTest, ReadOnlyTableOrFifoCountsAsMissing) {
  fake::PutFile(kTablePath, std::string(kChatTimeSize, '\0'), /*readOnly=*/true);
  EXPECT_TRUE(Allowed());
  fake::PutFifo(kTablePath);
  EXPECT_TRUE(Allowed());
}

TEST_F(ChatTimeCheckTest, ShortTableEndsWithRunTimeError100) {
  fake::PutFile(kTablePath, std::string(kChatTimeSize - 1, '\x01'));
  EXPECT_EQ(fake::RunFn([] { ChatTimeAllowed(); }), 100);
  EXPECT_NE(fake::LocalBytes().find("100"), std::string::npos);
}

TEST_F(ChatTimeCheckTest, LongerTableUsesItsFirst336Bytes) {
  fake::SetClock(DayOfWeek(6), DosTime{23, 59, 0, 0});
  std::string table(kChatTimeSize, '\0');
  table += std::string(64, '\x01');
  fake::PutFile(kTablePath, table);
  EXPECT_FALSE(Allowed());
}

}  // namespace
