// The door's flow as the board runs it: which flow "-s" and the chat-time table pick,
// the no-chat-time screen and its keys, and the closing banner on both sides.

#include <string>
#include <vector>

#include "door_fixture.h"
#include "tests/support/screen.h"

namespace doortest {
namespace {

constexpr const char* kTablePath = "/door/TOV_TIME.K7R";

class DoorFlowTest : public DoorTest {
 protected:
  static bool Shown(std::string_view screen) { return fake::LocalBytes().find(screen) != std::string::npos; }
};

// The closing as the caller receives it: light grey, rows 0 to 25 cleared, then the
// title and the credits line flashed in dark grey, grey and white.
std::string ClosingBytes() {
  std::string bytes = "\x1b[0;2;37;40m";
  for (int row = 0; row <= 25; ++row) bytes += "\x1b[" + std::to_string(row) + ";1H\x1b[K";
  const std::string colors[] = {"\x1b[0;1;30;40m", "\x1b[0;2;37;40m", "\x1b[0;1;37;40m"};
  for (const auto& [row, text] : {std::pair<int, std::string>{9, "            ToVAK ChAt V0.2 "},
                                  std::pair<int, std::string>{10, "        Sysop-Chat f\x81r RA-Mailbox"}}) {
    for (const std::string& color : colors) bytes += "\x1b[" + std::to_string(row) + ";20H" + color + text;
  }
  return bytes;
}

TEST_F(DoorFlowTest, DirectChatSwitchOnlyAsWholeFirstOrSecondParameter) {
  struct Case {
    const char* name;
    std::initializer_list<std::string_view> params;
    bool dropFile;
    bool direct;
  };
  const Case cases[] = {
      {"parameter 1", {"/door/chatdoor", "-s"}, true, true},
      {"parameter 2", {"/door/chatdoor", "x", "-s"}, true, true},
      {"without a drop file", {"/door/chatdoor", "-s"}, false, true},
      {"parameter 3 is ignored", {"/door/chatdoor", "x", "y", "-s"}, true, false},
      {"capital S is not the switch", {"/door/chatdoor", "-S"}, true, false},
      {"part of a parameter is not the switch", {"/door/chatdoor", "-sx"}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::string drop = ExitInfoBytes();
    drop[1317] = '\x01';  // the caller had asked for a chat
    if (c.dropFile) {
      fake::PutFile(kDropPath, drop);
    } else {
      fake::RemoveFile(kDropPath);
    }
    fake::SetParams(c.params);
    // Ends the direct chat, or leaves the reason entry (and with it the program).
    fake::QueueKeys("\x1b", 1000);
    EXPECT_EQ(fake::Run(DoorMain), 0);

    EXPECT_EQ(Shown(kChatScreen), c.direct);
    EXPECT_EQ(Shown(kPageScreen), !c.direct);
    EXPECT_EQ(fake::LocalBytes().ends_with(ClosingBytes()), c.direct);
    if (c.dropFile) {
      drop[1317] = c.direct ? '\0' : '\x01';
      EXPECT_EQ(fake::FileBytes(kDropPath), drop);
    } else {
      EXPECT_FALSE(fake::HasFile(kDropPath));
    }
  }
}

TEST_F(DoorFlowTest, DirectChatWithLocalSwitchStaysOnTheLocalScreen) {
  fake::SetParams({"/door/chatdoor", "-s", "-l"});
  fake::QueueKeys("\x1b", 1000);
  EXPECT_EQ(fake::Run(DoorMain), 0);
  EXPECT_TRUE(Shown(kChatScreen));
  EXPECT_EQ(fake::LineBytes(), "");
}

TEST_F(DoorFlowTest, NoChatTimeScreenDiscardsWaitingKeysThenWaitsForOneMore) {
  fake::PutFile(kTablePath, std::string(336, '\0'));
  fake::QueueKeys("ab", 100);  // typed during the start-up
  fake::QueueLine("c", 100);
  fake::QueueLine("d", 5000);  // the caller's key leads to the closing
  EXPECT_EQ(fake::Run(DoorMain), 0);

  EXPECT_TRUE(Shown(kNoTimeScreen));
  EXPECT_FALSE(Shown(kPageScreen));
  EXPECT_GE(fake::NowMs(), 5000);
  EXPECT_TRUE(fake::LineBytes().ends_with(ClosingBytes()));
  EXPECT_EQ(fake::FileBytes(kDropPath), ExitInfoBytes());
}

TEST_F(DoorFlowTest, ClosingFlashesTitleAndCreditsWithTwoPausesEach) {
  fake::PutFile(kTablePath, std::string(336, '\0'));
  fake::QueueKeys("q", 2000);
  EXPECT_EQ(fake::Run(DoorMain), 0);
  const std::string local = fake::LocalBytes();
  const size_t closing = local.rfind("\x1b[0;2;37;40m\x1b[0;1H\x1b[K");
  ASSERT_NE(closing, std::string::npos);
  // The local side gets the same bytes, with the hidden cursor left to the platform.
  EXPECT_EQ(local.substr(closing), ClosingBytes());
  EXPECT_EQ(fake::NowMs(), 2000 + 4 * 150);
  EXPECT_EQ(fake::ConsoleOpens(), 1);

  Screen screen;
  screen.Feed(local);
  SCOPED_TRACE(screen.Dump());
  for (int row = 1; row <= 25; ++row) {
    if (row == 9 || row == 10) continue;
    EXPECT_EQ(screen.Row(row), "") << "row " << row;
  }
  EXPECT_EQ(screen.Text(20, 9, 28), "            ToVAK ChAt V0.2 ");
  EXPECT_EQ(screen.Text(20, 10, 33), "        Sysop-Chat f\xC3\xBCr RA-Mailbox");
  EXPECT_EQ(screen.Text(53, 10, 1), " ");
  for (const auto& [column, row] : {std::pair{32, 9}, std::pair{28, 10}, std::pair{52, 10}}) {
    EXPECT_EQ(screen.Fg(column, row), 15);
    EXPECT_EQ(screen.Bg(column, row), 0);
  }
}

// The next half hour the table allows, as the no-chat-time screen shows it; the fake
// clock stands on Monday 2026-12-21 12:00 unless a case moves it.
TEST_F(DoorFlowTest, NoChatTimeScreenShowsTheNextChatTime) {
  struct Case {
    const char* name;
    DosDate date;
    DosTime time;
    std::vector<int> allowed;  // offsets in the table
    bool bothKeys;
    std::string want;  // after the screen, on the line
  };
  const DosDate monday{2026, 12, 21, 1};
  const DosDate sunday{2026, 12, 27, 0};
  const std::string at = "\x1b[7;30H";  // NEXTCHAT-Y 7, NEXTCHAT-X 30
  const Case cases[] = {
      {"later the same day", monday, {12, 0, 0, 0}, {36, 37}, true, at + "N\x84" "chster Chat: Mo 18:00"},
      {"a half hour on Friday", monday, {12, 0, 0, 0}, {4 * 48 + 37}, true, at + "N\x84" "chster Chat: Fr 18:30"},
      {"across the end of the week", sunday, {23, 40, 0, 0}, {1, 300}, true, at + "N\x84" "chster Chat: Mo 00:30"},
      {"a week ahead, before now", sunday, {20, 0, 0, 0}, {6 * 48 + 38}, true, at + "N\x84" "chster Chat: So 19:00"},
      {"no half hour at all", monday, {12, 0, 0, 0}, {}, true, ""},
      {"only NEXTCHAT-X", monday, {12, 0, 0, 0}, {36}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    config.insert(config.begin(), {"NEXTCHAT-X", "30"});
    if (c.bothKeys) config.insert(config.begin(), {"NEXTCHAT-Y", "7"});
    WriteConfig();
    fake::SetClock(c.date, c.time);
    std::string table(336, '\0');
    for (int offset : c.allowed) table[static_cast<size_t>(offset)] = 1;
    fake::PutFile(kTablePath, table);
    fake::QueueLine("q", 2000);
    EXPECT_EQ(fake::Run(DoorMain), 0);
    const std::string line = fake::LineBytes();
    const size_t screen = line.find(kNoTimeScreen);
    ASSERT_NE(screen, std::string::npos);
    EXPECT_EQ(line.substr(screen + kNoTimeScreen.size(), c.want.size() + 1), c.want + "\x1b");
  }
}

}  // namespace
}  // namespace doortest
