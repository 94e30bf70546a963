// The chat log: creation line, appended entries, the Ctrl-Z cut, the 255 cut and
// the run-time errors of a log that cannot be written or lies where anybody may swap it.

#include <string>

#include "board_files/chat_log.h"
#include "tests/config/config_fixture.h"

namespace {

constexpr const char* kLog = "/logs/chat.log";

class ChatLogTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    fake::MakeDir("/logs");
    At(9, 5, 7);
  }
  static void At(int hour, int minute, int second) { fake::SetClock({2026, 12, 21, 1}, {hour, minute, second, 42}); }
  static int Append(const std::string& entry) {
    return fake::RunFn([&] { AppendToLog(kLog, Text(entry)); });
  }
};

TEST_F(ChatLogTest, NewLogGetsCreationLineAndEntry) {
  EXPECT_EQ(Append("hello"), -1);
  EXPECT_EQ(fake::FileBytes(kLog), "> 9:5:7  CREAtEd NEW l0GfilE \r\n> 9:5:7  hello\r\n");
  EXPECT_EQ(fake::LocalBytes(), "");
}

TEST_F(ChatLogTest, LineEndsAndCtrlZOfTheEntryBecomeBlanks) {
  fake::PutFile(kLog, "> 8:0:0  earlier\r\n");
  EXPECT_EQ(Append("a\rb\nc\x1a" "d\r\n"), -1);
  EXPECT_EQ(fake::FileBytes(kLog), "> 8:0:0  earlier\r\n> 9:5:7  a b c d  \r\n");
}

TEST_F(ChatLogTest, ALinkOfAnotherUserIsNeverFollowedTheDoorsOwnIs) {
  fake::PutFile("/etc/secret", "keep\x1a");
  fake::PutLink(kLog, "/etc/secret", /*foreign=*/true);
  EXPECT_EQ(Append("forged"), 5);
  EXPECT_EQ(fake::FileBytes("/etc/secret"), "keep\x1a");
  fake::PutLink("/logs/planted.log", "/etc/new", /*foreign=*/true);
  EXPECT_EQ(fake::RunFn([] { AppendToLog("/logs/planted.log", "x"); }), 5);
  EXPECT_FALSE(fake::HasFile("/etc/new"));

  SetUp();
  fake::PutFile("/nodes/chat.log", "> 8:0:0  earlier\r\n");
  fake::PutLink(kLog, "/nodes/chat.log");
  EXPECT_EQ(Append("hello"), -1);
  EXPECT_EQ(fake::FileBytes("/nodes/chat.log"), "> 8:0:0  earlier\r\n> 9:5:7  hello\r\n");
}

// Two nodes that find no log at the same moment: the one that makes it second finds it
// made (between its look and its create) and appends; nobody's line is lost.
TEST_F(ChatLogTest, ALogAnotherNodeMakesMeanwhileIsAppendedToNotEmptied) {
  const std::string other = "> 9:5:6  CREAtEd NEW l0GfilE \r\n> 9:5:6  node 2\r\n";
  // Call 1 is the look for the log; before call 2, the create, the other node makes it.
  fake::BeforeFileCall(2, [&] { fake::PutFile(kLog, other); });
  EXPECT_EQ(Append("node 1"), -1);
  EXPECT_EQ(fake::FileBytes(kLog), other + "> 9:5:7  node 1\r\n");
}

TEST_F(ChatLogTest, TimeWithoutLeadingZeros) {
  struct Case {
    int h, m, s;
    const char* want;
  };
  const Case cases[] = {{0, 0, 0, "> 0:0:0  x\r\n"}, {23, 59, 59, "> 23:59:59  x\r\n"}, {10, 20, 30, "> 10:20:30  x\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    SetUp();
    fake::PutFile(kLog, "");
    At(c.h, c.m, c.s);
    EXPECT_EQ(Append("x"), -1);
    EXPECT_EQ(fake::FileBytes(kLog), c.want);
  }
}

TEST_F(ChatLogTest, ExistingLogGetsOneLine) {
  fake::PutFile(kLog, "> 8:0:0  earlier\r\n");
  EXPECT_EQ(Append("ToVAK ChAt V0.1 : REAS0N ENtEREd>Hilfe<"), -1);
  EXPECT_EQ(fake::FileBytes(kLog), "> 8:0:0  earlier\r\n> 9:5:7  ToVAK ChAt V0.1 : REAS0N ENtEREd>Hilfe<\r\n");
}

TEST_F(ChatLogTest, CtrlZAmongTheLast128BytesIsCut) {
  const std::string text = "> 8:0:0  earlier\r\n";
  const std::string line = "> 9:5:7  new\r\n";
  const std::string far(127, 'b');  // a Ctrl-Z followed by these is the 128th byte from the end
  struct Case {
    const char* name;
    std::string before, want;
  };
  const Case cases[] = {
      {"one at the end", text + "\x1a", text + line},
      {"the first of several", text + "\x1a" + "junk\x1a", text + line},
      {"exactly 128 bytes from the end", text + "\x1a" + far, text + line},
      {"129 bytes from the end stays", text + "\x1a" + far + "b", text + "\x1a" + far + "b" + line},
      {"only one far away stays", "\x1a" + std::string(200, 'c') + "\x1a", "\x1a" + std::string(200, 'c') + line},
      {"file of a lone ctrl-z", "\x1a", line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fake::PutFile(kLog, c.before);
    EXPECT_EQ(Append("new"), -1);
    EXPECT_EQ(fake::FileBytes(kLog), c.want);
  }
}

TEST_F(ChatLogTest, LineCutAt255) {
  fake::PutFile(kLog, "");
  EXPECT_EQ(Append(std::string(250, 'r')), -1);
  const std::string prefix = "> 9:5:7  ";
  EXPECT_EQ(fake::FileBytes(kLog), prefix + std::string(255 - prefix.size(), 'r') + "\r\n");
}

TEST_F(ChatLogTest, ReadOnlyLogCannotBeCreated) {
  fake::PutFile(kLog, "kept\r\n", /*readOnly=*/true);
  EXPECT_EQ(Append("x"), 5);
  EXPECT_EQ(fake::FileBytes(kLog), "kept\r\n");
  EXPECT_EQ(fake::LocalBytes(), "Runtime error 5\r\n");
}

// Anybody may swap the names in a directory that every user may write without the
// sticky bit: the log there is neither made nor appended to.
TEST_F(ChatLogTest, ADirectoryOpenToAllGetsNoLog) {
  fake::MakeOpenDir("/open");
  EXPECT_EQ(fake::RunFn([] { AppendToLog("/open/chat.log", "x"); }), 5);
  EXPECT_FALSE(fake::HasFile("/open/chat.log"));
  fake::PutFile("/open/old.log", "kept\r\n");
  EXPECT_EQ(fake::RunFn([] { AppendToLog("/open/old.log", "x"); }), 5);
  EXPECT_EQ(fake::FileBytes("/open/old.log"), "kept\r\n");
}

TEST_F(ChatLogTest, MissingDirectoryIsPathNotFound) {
  EXPECT_EQ(fake::RunFn([] { AppendToLog("/nowhere/chat.log", "x"); }), 3);
}

TEST_F(ChatLogTest, DiskFullIsError101) {
  fake::PutFile(kLog, "abc");
  fake::SetDiskCapacity(10);
  EXPECT_EQ(Append("a long entry"), 101);
  EXPECT_EQ(fake::LocalBytes(), "Runtime error 101\r\n");
}

TEST_F(ChatLogTest, FailingFileCallsAreRunTimeErrors) {
  // Every call after the file-exists test is checked: the loop runs until a failure
  // no longer comes in time, and each failure must end with its number.
  bool completed = false;
  for (int n = 3; !completed && n < 40; ++n) {
    SCOPED_TRACE(n);
    SetUp();
    fake::PutFile(kLog, "old\r\n\x1a");
    const int start = fake::FileCallCount();
    fake::FailFileCall(n, 6);
    const int code = Append("x");
    completed = fake::FileCallCount() - start < n;
    EXPECT_EQ(code, completed ? -1 : 6);
  }
  EXPECT_TRUE(completed);
}

TEST_F(ChatLogTest, EmptyNameWritesBothLinesOnTheConsole) {
  EXPECT_EQ(fake::RunFn([] { AppendToLog("", "entry"); }), -1);
  EXPECT_EQ(fake::LocalBytes(), "> 9:5:7  CREAtEd NEW l0GfilE \r\n> 9:5:7  entry\r\n");
  EXPECT_TRUE(fake::FileNames().empty());
}

}  // namespace
