// The call's events as a sysop console hears them: the caller's names at the start,
// the page with its reason and seconds, the wait's begin, how it ended (by the page
// record's names), the chat's end; nothing at all without a console that takes them.

#include <string>
#include <vector>

#include "door/door_main.h"
#include "tests/door/door_fixture.h"

namespace doortest {
namespace {

constexpr const char* kTablePath = "/door/TOV_TIME.K7R";

class CallRecordTest : public DoorTest {};

TEST_F(CallRecordTest, EachWayOfTheCall) {
  const std::string call = "call|" + std::string(kCallerName) + "|" + std::string(kCallerHandle);
  struct Case {
    const char* name;
    std::vector<std::string> params;  // when two: the command line
    std::string line;       // the caller's bytes at the start
    std::string keysAt2s;   // local keys during the wait
    std::string lineAt2s;   // the caller's bytes during the wait
    bool noChatTime;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"answered, then the chat", {}, "Hallo\r", "j", "", false,
       {call, "page|Hallo|5", "wait||", "answered||", "chat-ended||"}},
      {"declined by ESC", {}, "Hallo\r", "\x1b", "", false, {call, "page|Hallo|5", "wait||", "declined||"}},
      {"the caller's key", {}, "Hallo\r", "", "x", false, {call, "page|Hallo|5", "wait||", "caller-key||"}},
      {"nobody answers", {}, "Hallo\r", "", "", false, {call, "page|Hallo|5", "wait||", "timed-out||"}},
      {"a reason too short", {}, "ab\r", "", "", false, {call, "page|ab|5", "reason-too-short||"}},
      {"no chat time", {}, "", "", "", true, {call, "no-chat-time||"}},
      {"direct chat", {"/door/chatdoor", "-s"}, "", "", "", false, {call, "direct-chat||", "chat-ended||"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fake::WantReports(true);
    if (c.params.size() == 2) fake::SetParams({c.params[0], c.params[1]});
    if (c.noChatTime) fake::PutFile(kTablePath, std::string(336, '\0'));
    if (!c.line.empty()) fake::QueueLine(c.line);
    if (!c.keysAt2s.empty()) fake::QueueKeys(c.keysAt2s, 2000);
    if (!c.lineAt2s.empty()) fake::QueueLine(c.lineAt2s, 2000);
    // Ends the chat, or leaves the not-available and no-chat-time screens.
    fake::QueueKeys("\x1b", 9000);
    fake::Run(DoorMain);
    EXPECT_EQ(fake::Reports(), c.want);
  }
}

TEST_F(CallRecordTest, WithoutAConsoleNothingIsReadForIt) {
  fake::QueueLine("Hallo\r");
  fake::QueueKeys("q", 9000);
  const int before = fake::FileCallCount();
  fake::Run(DoorMain);
  EXPECT_TRUE(fake::Reports().empty());
  // The same run with a console reads the drop file once more, for the names.
  const int without = fake::FileCallCount() - before;
  SetUp();
  fake::WantReports(true);
  fake::QueueLine("Hallo\r");
  fake::QueueKeys("q", 9000);
  fake::Run(DoorMain);
  EXPECT_GT(fake::FileCallCount(), without);
}

}  // namespace
}  // namespace doortest
