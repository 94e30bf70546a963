// The idle limit (IDLEMIN): a caller who sends nothing for that long in the reason
// entry, the wait after the not-available screen or the chat is warned a minute before
// and then told in one line, and the door ends as on a lost carrier; the page record
// says idle. The sysop's keys in the chat count as activity. Without the keyword the
// door waits as long as it takes.

#include <string>

#include "doorio/idle_watch.h"
#include "tests/door/door_fixture.h"

namespace doortest {
namespace {

constexpr const char* kRecordPath = "/ra/PAGE.LOG";  // PAGELOG is read in capitals

class IdleLimitTest : public DoorTest {
 public:
  void SetUp() override {
    DoorTest::SetUp();
    config.push_back({"PAGELOG", "/ra/page.log"});
    config.push_back({"IDLEMIN", "2"});
    WriteConfig();
    fake::WantReports(true);
  }
  static bool Has(const std::string& bytes, std::string_view part) { return bytes.find(part) != std::string::npos; }
  static std::string Bottom(std::string_view line) {
    return "\x1b[s\x1b[25;1H" + std::string(line) + "\x1b[K\x1b[u";
  }
};

TEST_F(IdleLimitTest, EachWaitEndsAfterTheLimitAsOnALostCarrier) {
  struct Case {
    const char* name;
    void (*script)();
    long endsAtMs;       // the moment the door ends: the last activity plus two minutes
    std::string fields;  // the page record's outcome, chat length and reason
    const char* event;   // the console's last event before "ended"
  };
  const Case cases[] = {
      {"reason entry", [] { fake::QueueLine("Hal", 1000); }, 121000, "idle\t\t", "idle"},
      {"after the not-available screen",
       [] {
         fake::QueueLine("Hallo\r");
         fake::QueueLine("x", 2000);  // ends the wait: the not-available screen
       },
       122000, "caller-key\t\tHallo", "caller-key"},
      {"chat, the sysop typing last",
       [] {
         fake::QueueLine("Hallo\r");
         fake::QueueKeys("j", 2000);
         fake::QueueLine("x", 30000);
         fake::QueueKeys("y", 90000);
       },
       210000, "idle\t208\tHallo", "chat-ended"},
      {"direct chat",
       [] {
         fake::SetParams({"/door/chatdoor", "-s"});
         fake::QueueLine("x", 5000);
       },
       125000, "idle\t124\t", "chat-ended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.script();
    EXPECT_EQ(fake::Run(DoorMain), 0);
    EXPECT_GE(fake::NowMs(), c.endsAtMs);
    EXPECT_LT(fake::NowMs(), c.endsAtMs + 1000);
    const std::string line = fake::LineBytes();
    const std::size_t warning = line.find(Bottom(kIdleWarning));
    ASSERT_NE(warning, std::string::npos);
    EXPECT_EQ(line.substr(line.size() - Bottom(kIdleEnd).size()), Bottom(kIdleEnd)) << "the last bytes";
    EXPECT_FALSE(Has(fake::LocalBytes(), kIdleEnd)) << "the caller's line only";
    EXPECT_EQ(fake::FileBytes(kDropPath), ExitInfoBytes()) << "the drop file as it stood";
    EXPECT_EQ(fake::FileBytes(kRecordPath), "2026-12-21T12:00:00+01:00\t\tErika Muster\tEri\t" + c.fields + "\n");
    const auto& reports = fake::Reports();
    ASSERT_GE(reports.size(), 1u);
    EXPECT_EQ(reports.back(), std::string(c.event) + "||");
  }
}

// The warning goes out one minute before the end, and a key starts the time anew.
TEST_F(IdleLimitTest, WarnedOneMinuteBeforeAndAKeyStartsAgain) {
  struct Case {
    long untilMs;  // fake time stops here
    bool warned;
  };
  for (const Case c : {Case{59500, false}, Case{60500, true}, Case{99500, false}, Case{101000, true}}) {
    SCOPED_TRACE(c.untilMs);
    SetUp();
    fake::QueueLine("H");
    if (c.untilMs > 60500) fake::QueueLine("a", 40000);  // before the warning: the time starts again
    fake::SetTimeLimitMs(c.untilMs);
    EXPECT_THROW(fake::Run(DoorMain), fake::ScriptExhausted);
    EXPECT_EQ(Has(fake::LineBytes(), kIdleWarning), c.warned);
    EXPECT_FALSE(Has(fake::LineBytes(), kIdleEnd));
  }
  // A lean line keeps a reply in the chat until the door waits: the warning still goes
  // out at its minute, not with the next key.
  for (const fake::FossilSetup fossil : {fake::FossilSetup{.lean = true}, fake::FossilSetup{.margins = true}}) {
    SCOPED_TRACE(fossil.margins ? "margins" : "lean");
    SetUp();
    fake::LoadFossil(fossil);
    fake::SetParams({"/door/chatdoor", "-s"});
    fake::QueueLine("x", 5000);
    fake::SetTimeLimitMs(66000);
    EXPECT_THROW(fake::Run(DoorMain), fake::ScriptExhausted);
    EXPECT_TRUE(Has(fake::LineBytes(), kIdleWarning));
  }
}

// Without IDLEMIN, with IDLEMIN 0, and for a local call (no caller on a line), the door
// waits as long as it takes, with the same bytes on the line.
TEST_F(IdleLimitTest, WithoutALimitTheWaitHasNoEnd) {
  std::string lines[2];
  int run = 0;
  for (const bool keyword : {false, true}) {
    SetUp();
    if (keyword) {
      SetKey("IDLEMIN", "0");
    } else {
      DropKey("IDLEMIN");
    }
    fake::QueueLine("Hal");
    fake::QueueLine("lo", 3 * 3600 * 1000L - 1000);
    fake::SetTimeLimitMs(3 * 3600 * 1000L);
    EXPECT_THROW(fake::Run(DoorMain), fake::ScriptExhausted);
    EXPECT_GE(fake::NowMs(), 3 * 3600 * 1000L - 1000) << "the keys of the third hour still came";
    EXPECT_FALSE(Has(fake::LineBytes(), kIdleWarning));
    lines[run++] = fake::LineBytes();
  }
  EXPECT_EQ(lines[0], lines[1]);

  SetUp();
  fake::SetParams({"/door/chatdoor", "-l"});
  fake::QueueKeys("Hal");
  fake::QueueKeys("lo", 3 * 3600 * 1000L - 1000);
  fake::SetTimeLimitMs(3 * 3600 * 1000L);
  EXPECT_THROW(fake::Run(DoorMain), fake::ScriptExhausted);
  EXPECT_GE(fake::NowMs(), 3 * 3600 * 1000L - 1000) << "a local call is not watched";
}

}  // namespace
}  // namespace doortest
