// A caller who types what no keyboard should send, and one who floods: byte 255 (no
// key to DoorReadKey), NUL and control codes in the reason entry and in the chat, and
// thousands of bytes at once in the entry, during the wait and in the chat.

#include <algorithm>
#include <string>

#include "door/chat.h"
#include "door/chat_pane.h"
#include "door_fixture.h"

namespace doortest {
namespace {

using namespace std::string_literals;

constexpr std::string_view kEntryLine = "ToVAK ChAt V0.1 : REAS0N ENtEREd>";

class HostileLineTest : public DoorTest {
 protected:
  static int RunDoor() {
    try {
      return fake::Run(DoorMain);
    } catch (const fake::ScriptExhausted& stuck) {
      ADD_FAILURE() << "the door waited for ever: " << stuck.what;
      return -2;
    }
  }

  static void ExpectCursorInside(const ChatPane& pane) {
    EXPECT_GE(pane.CurX, pane.X1);
    EXPECT_LE(pane.CurX, pane.X2);
    EXPECT_GE(pane.CurY, pane.Y1);
    EXPECT_LE(pane.CurY, pane.Y2);
  }
};

TEST_F(HostileLineTest, ReasonEntryKeepsControlBytesAndDropsByte255) {
  // 255 is dropped, NUL and control codes are kept, DEL is rubbed out by a backspace,
  // a tab is ignored.
  fake::QueueLine("a\xff" "b\x00" "c\x01\x07" "d\x7f\x08" "e\t\xfe\r"s, 0);
  fake::QueueLine("q", 60000);  // leaves the not-available screen
  EXPECT_EQ(RunDoor(), 0);

  const std::string reason = "ab\x00" "c\x01\x07" "de\xfe"s;
  EXPECT_TRUE(fake::FileBytes(kLogPath).ends_with(std::string(kEntryLine) + reason + "<\r\n"));
  EXPECT_EQ(fake::FileBytes(kDropPath), DropWithRequest(reason));
}

TEST_F(HostileLineTest, ChatDrawsEveryByteOfBothSides) {
  fake::SetParams({"/door/chatdoor", "-s"});
  const std::string callers = "\xff\x00\x01\x07\x7f\x9b"s;  // fills the caller's row 12
  const std::string sysops = "\xff\x00\x0b\x7f"s;
  fake::QueueLine(callers, 1000);
  fake::QueueKeys(sysops, 1000);
  fake::QueueKeys("\x1b", 5000);
  EXPECT_EQ(RunDoor(), 0);

  EXPECT_EQ(UserPane().Lines[12].View(), callers);
  EXPECT_EQ(SysopPane().Lines[3].View(), sysops);
  // Each byte goes to the caller at its own cell.
  const std::string line = fake::LineBytes();
  for (size_t i = 0; i < callers.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(line.find("\x1b[12;" + std::to_string(41 + i) + "H" + callers[i]), std::string::npos);
  }
  ExpectCursorInside(UserPane());
  ExpectCursorInside(SysopPane());
}

TEST_F(HostileLineTest, FloodsAreTakenWithoutHarm) {
  // Into the entry: only LAENGE - 1 = 39 characters fit, the rest is not kept.
  fake::QueueLine(std::string(3000, 'x') + "\r", 0);
  // During the wait: the first byte ends it unanswered, the screen after it drains
  // the rest and waits for one more.
  fake::QueueLine(std::string(5000, 'y'), 2000);
  fake::QueueLine("q", 60000);
  EXPECT_EQ(RunDoor(), 0);
  EXPECT_GE(fake::NowMs(), 60000);
  EXPECT_EQ(fake::FileBytes(kDropPath), DropWithRequest(std::string(39, 'x')));

  // Into the chat: every byte drawn, one local write each, the pane's cursor inside.
  SetUp();
  fake::SetParams({"/door/chatdoor", "-s"});
  std::string flood;
  for (int i = 0; i < 5000; ++i) flood += static_cast<char>('0' + i % 10);
  fake::QueueLine(flood, 1000);
  fake::QueueKeys("\x1b", 60000);
  EXPECT_EQ(RunDoor(), 0);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  int drawn = 0;
  for (const fake::Output& out : fake::Outputs()) {
    drawn += out.side == fake::Side::Local && out.bytes.size() == 1 && digit(out.bytes[0]);
  }
  // The chat screen file goes out byte by byte too.
  EXPECT_EQ(drawn, 5000 + std::count_if(kChatScreen.begin(), kChatScreen.end(), digit));
  ExpectCursorInside(UserPane());
}

}  // namespace
}  // namespace doortest
