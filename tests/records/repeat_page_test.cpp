// The pause between pages (REPAGEMIN): a caller whose page the page record shows less
// than that ago gets the page screen and the wait as usual, but the sysop is not rung:
// no tone, and the console hears "repeat" instead of "page". After the pause, for
// another caller, or without the keyword, a page rings as before.

#include <string>
#include <vector>

#include "tests/door/door_fixture.h"

namespace doortest {
namespace {

constexpr const char* kRecordPath = "/ra/PAGE.LOG";  // PAGELOG is read in capitals

class RepeatPageTest : public DoorTest {
 public:
  void SetUp() override {
    DoorTest::SetUp();
    config.push_back({"PAGELOG", "/ra/page.log"});
    config.push_back({"REPAGEMIN", "5"});
    WriteConfig();
    fake::WantReports(true);
  }

  struct Page {
    bool rang = false;      // a tone during the wait
    std::string event;      // the console's event of the page
    std::string line;       // what the caller got
  };
  // One call from now on that pages and times out; a key ends the not-available wait.
  static Page RunPage(const char* reason) {
    const size_t mark = fake::Outputs().size();
    const size_t tones = fake::Tones().size();
    const size_t reports = fake::Reports().size();
    const long now = fake::NowMs();
    ResetDoorState();
    fake::QueueLine(std::string(reason) + "\r", now);
    fake::QueueLine("q", now + 20000);
    EXPECT_EQ(fake::Run(DoorMain), 0);
    Page page;
    for (size_t i = tones; i < fake::Tones().size(); ++i) page.rang = page.rang || fake::Tones()[i].hertz > 0;
    for (size_t i = reports; i < fake::Reports().size(); ++i) {
      const std::string& r = fake::Reports()[i];
      if (r.starts_with("page|") || r.starts_with("repeat|")) page.event = r;
    }
    for (size_t i = mark; i < fake::Outputs().size(); ++i)
      if (fake::Outputs()[i].side != fake::Side::Local) page.line += fake::Outputs()[i].bytes;
    return page;
  }
};

TEST_F(RepeatPageTest, ASecondPageWithinThePauseRingsNoBell) {
  struct Case {
    const char* name;
    const char* pause;     // REPAGEMIN; nullptr: not in TOVAK.CFG
    long gapMs;            // from the first call's end to the second call
    const char* otherName; // the first call's caller, when another
    bool repeat;
  };
  const Case cases[] = {
      {"within the pause", "5", 3 * 60000, nullptr, true},
      {"after the pause", "5", 5 * 60000, nullptr, false},
      {"another caller", "5", 60000, "Hans Huber", false},
      {"REPAGEMIN 0", "0", 60000, nullptr, false},
      {"no REPAGEMIN", nullptr, 60000, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.pause) {
      SetKey("REPAGEMIN", c.pause);
    } else {
      DropKey("REPAGEMIN");
    }
    if (c.otherName) fake::PutFile(kDropPath, fixture::MakeExitInfo(c.otherName, "Hans", kCallerBaud, kDropSeed));
    const Page first = RunPage("Hallo");
    EXPECT_TRUE(first.rang);
    EXPECT_EQ(first.event, "page|Hallo|5");
    // The first call ends about 27 s after it began; the gap counts from its start.
    Delay(static_cast<unsigned>(c.gapMs - fake::NowMs()));
    fake::PutFile(kDropPath, ExitInfoBytes());
    const Page second = RunPage("Hallo");
    EXPECT_EQ(second.rang, !c.repeat);
    EXPECT_EQ(second.event, std::string(c.repeat ? "repeat" : "page") + "|Hallo|5");
    EXPECT_EQ(second.line, first.line) << "the caller's side is the same either way";
  }
}

// Only pages count: a call that ended in the reason entry or before it is no page, and
// a record line that is no record line is passed over.
TEST_F(RepeatPageTest, OnlyPagesOfTheRecordCount) {
  struct Case {
    const char* record;
    bool repeat;
  };
  const std::string who = "\t2\tErika Muster\tEri\t";
  const Case cases[] = {
      {"2026-12-21T11:58:00+01:00", true},   // the line's own time below
      {"2026-12-21T10:58:00+00:00", true},   // the same moment in UTC
      {"2026-12-21T11:54:00+01:00", false},  // six minutes ago
      {"2026-12-21T11:58:00", false},        // no offset: no time of a record
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    SetUp();
    fake::PutFile(kRecordPath, "garbage\n" + std::string(c.record) + who + "timed-out\t\tHallo\n");
    EXPECT_EQ(RunPage("Hallo").event.starts_with("repeat|"), c.repeat);
  }
  for (const char* outcome : {"reason-too-short\t\tab", "reason-entry-left\t\t", "caller-left\t\t", "no-chat-time\t\t"}) {
    SCOPED_TRACE(outcome);
    SetUp();
    fake::PutFile(kRecordPath, "2026-12-21T11:59:00+01:00" + who + outcome + "\n");
    EXPECT_EQ(RunPage("Hallo").event, "page|Hallo|5");
  }
}

}  // namespace
}  // namespace doortest
