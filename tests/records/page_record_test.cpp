// The page record: the one line that every way a call ends leaves in PAGELOG, its
// fields (ISO time with offset, node, names and reason in UTF-8, the chat's length),
// and a door without PAGELOG that writes nothing.

#include <string>
#include <vector>

#include "tests/door/door_fixture.h"

namespace doortest {
namespace {

constexpr const char* kRecordPath = "/ra/PAGE.LOG";  // PAGELOG is read in capitals
constexpr const char* kTablePath = "/door/TOV_TIME.K7R";

class PageRecordTest : public DoorTest {
 public:
  void SetUp() override {
    DoorTest::SetUp();
    config.push_back({"PAGELOG", "/ra/page.log"});
    WriteConfig();
  }
};

TEST_F(PageRecordTest, EveryWayACallEndsWritesItsLine) {
  struct Case {
    const char* name;
    void (*script)();
    std::string fields;  // outcome, chat length, reason
  };
  const Case cases[] = {
      {"answered",
       [] {
         fake::QueueLine("Hallo Sysop\r");
         fake::QueueKeys("j", 2000);
         fake::QueueKeys("\x1b", 40000);
       },
       "answered\t38\tHallo Sysop"},
      {"declined",
       [] {
         fake::QueueLine("Hallo\r");
         fake::QueueKeys("\x1b", 2000);
         fake::QueueKeys("q", 9000);
       },
       "declined\t\tHallo"},
      {"timed out", [] {
         fake::QueueLine("Hallo\r");
         fake::QueueLine("q", 60000);
       },
       "timed-out\t\tHallo"},
      {"caller key",
       [] {
         fake::QueueLine("Hallo\r");
         fake::QueueLine("x", 2000);
         fake::QueueLine("z", 9000);
       },
       "caller-key\t\tHallo"},
      {"caller left in the reason entry",
       [] {
         fake::QueueLine("Hal");
         fake::DropCarrierAt(3000);
         fake::QueueLine("\r", 3000);  // the modem's text after the hang-up
       },
       "caller-left\t\t"},
      {"caller left in the chat",
       [] {
         fake::QueueLine("Hallo\r");
         fake::QueueKeys("j", 2000);
         fake::DropCarrierAt(12500);
         fake::QueueLine("\r", 12500);
       },
       "answered\t10\tHallo"},
      {"reason too short", [] { fake::QueueLine("ab\r"); }, "reason-too-short\t\tab"},
      {"reason entry left", [] { fake::QueueLine("abc\x1b"); }, "reason-entry-left\t\t"},
      {"no chat time",
       [] {
         fake::PutFile(kTablePath, std::string(336, '\0'));
         fake::QueueLine("q", 2000);
       },
       "no-chat-time\t\t"},
      {"direct chat",
       [] {
         fake::SetParams({"/door/chatdoor", "-s"});
         fake::QueueKeys("\x1b", 5000);
       },
       "direct-chat\t4\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.script();
    EXPECT_EQ(fake::Run(DoorMain), 0);
    EXPECT_EQ(fake::FileBytes(kRecordPath), "2026-12-21T12:00:00+01:00\t\tErika Muster\tEri\t" + c.fields + "\n");
  }
}

TEST_F(PageRecordTest, NodeNamesAndReasonInUtf8AndLinesAppended) {
  fake::SetEnv("DOOR_NODE", "3");
  fake::SetUtcOffset(-330);
  fake::PutFile(kDropPath, fixture::MakeExitInfo("J\x81rgen M\x94ller-L\x81" "denscheid", "J\x81rgen\tX", 19200, 7));
  fake::PutFile(kRecordPath, "earlier line\n");
  fake::QueueLine("Gr\x81\xe1" "e\r");
  fake::QueueLine("q", 60000);
  EXPECT_EQ(fake::Run(DoorMain), 0);
  // The whole name, past the 20 characters of the chat screen; a tab becomes its glyph.
  EXPECT_EQ(fake::FileBytes(kRecordPath),
            "earlier line\n2026-12-21T12:00:00-05:30\t3\tJ\xC3\xBCrgen M\xC3\xB6ller-L\xC3\xBC" "denscheid\t"
            "J\xC3\xBCrgen\xE2\x97\x8BX\ttimed-out\t\tGr\xC3\xBC\xC3\x9F" "e\n");
}

TEST_F(PageRecordTest, WithoutPagelogNothingIsWritten) {
  DropKey("PAGELOG");
  fake::QueueLine("Hallo\r");
  fake::QueueLine("q", 60000);
  EXPECT_EQ(fake::Run(DoorMain), 0);
  EXPECT_FALSE(fake::HasFile(kRecordPath));
  EXPECT_EQ(fake::FileNames(), (std::vector<std::string>{"/door/CHAT.ANS", "/door/TOVAK.ANS", "/door/TOVAK.CFG",
                                                         "/door/notavail.ans", "/door/notime.ans", "/ra/CHAT.LOG",
                                                         "/ra/EXITINFO.BBS"}));
}

// A door that stops on a run-time error or a signal during the call says so: its
// number in the record and to the console, never a caller who left.
TEST_F(PageRecordTest, ARunTimeErrorOrASignalInTheCallIsRecordedAsSuch) {
  // The chat log is a directory: appending the reason to it stops the door (5).
  fake::MakeDir(kLogPath);
  fake::WantReports(true);
  fake::QueueLine("Hallo\r");
  EXPECT_EQ(fake::Run(DoorMain), 5);
  EXPECT_EQ(fake::FileBytes(kRecordPath), "2026-12-21T12:00:00+01:00\t\tErika Muster\tEri\terror 5\t\t\n");
  EXPECT_EQ(fake::Reports().back(), "error|5|");

  // A chat that a run-time error ends is that error's, with its length, never an
  // answered page: the first file call after the sysop took the call fails (the chat
  // screen cannot be read, 5).
  bool inTheChat = false;
  for (int nth = 1; nth < 400 && !inTheChat; ++nth) {
    SetUp();
    fake::WantReports(true);
    fake::QueueLine("Hallo\r");
    fake::QueueKeys("j", 2000);
    fake::QueueKeys("\x1b", 3000);
    fake::FailFileCall(nth, 5);
    const int code = fake::Run(DoorMain);
    const std::string record = fake::FileBytes(kRecordPath);
    // A call the error stopped was never a chat that ended well.
    if (code == 5) EXPECT_EQ(record.find("\tanswered\t"), std::string::npos) << "file call " << nth << ": " << record;
    inTheChat = code == 5 && record.find("\terror 5\t0\tHallo\n") != std::string::npos;
    if (inTheChat) EXPECT_EQ(fake::Reports().back(), "error|5|");
  }
  EXPECT_TRUE(inTheChat);

  // A chat that a signal ends is that signal's too, with its length, and the console
  // hears the same.
  struct Case {
    const char* name;
    void (*script)();
    std::string fields;
    std::string report;
  };
  const Case cases[] = {
      {"in the wait", [] { fake::QueueLine("Hallo\r"); }, "signal 11\t\tHallo", "signal|11|"},
      {"in the chat", [] { fake::QueueLine("Hallo\r"); fake::QueueKeys("j", 2000); }, "signal 11\t3\tHallo",
       "signal|11|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fake::WantReports(true);
    c.script();
    // The flow is told of signal 11 at 5 s, as the platform delivers one it caught.
    fake::SignalAt(5000, 11);
    EXPECT_EQ(fake::Run(DoorMain), 128 + 11);
    EXPECT_EQ(fake::FileBytes(kRecordPath), "2026-12-21T12:00:00+01:00\t\tErika Muster\tEri\t" + c.fields + "\n");
    EXPECT_EQ(fake::Reports().back(), c.report);
  }
}

// A record that cannot be written is left out; the missed page still reaches the drop
// file, which the record is there to back up.
TEST_F(PageRecordTest, ARecordThatCannotBeWrittenLeavesTheCallAsItWas) {
  fake::MakeDir(kRecordPath);
  fake::QueueLine("Hallo\r");
  fake::QueueLine("q", 60000);
  EXPECT_EQ(fake::Run(DoorMain), 0);
  const std::string drop = fake::FileBytes(kDropPath);
  EXPECT_EQ(drop[fixture::kWantChatAt], '\x01');
  EXPECT_EQ(fixture::CountedAt(drop, fixture::kPageReasonAt), "Hallo");
}

// A record that cannot be written is said once, to a sysop console and on standard
// error, with its path and the DOS error; a transcript that cannot be begun likewise,
// and the chat goes on without it.
TEST_F(PageRecordTest, ARecordThatCannotBeWrittenIsSaidOnce) {
  fake::MakeDir(kRecordPath);
  fake::MakeDir("/tr/none");
  fake::PutFile("/tr/none/x", "");
  config.push_back({"TRANSCRIPT", "/tr/x"});
  WriteConfig();
  fake::WantReports(true);
  fake::QueueLine("Hallo\r");
  fake::QueueKeys("j", 2000);
  fake::QueueKeys("\x1b", 5000);
  EXPECT_EQ(fake::Run(DoorMain), 0);
  EXPECT_EQ(fake::Notices(),
            (std::vector<std::string>{
                "TRANSCRIPT /TR/X/20261221-120002.txt: cannot write it (DOS error 3); the chat goes on without its "
                "transcript",
                "PAGELOG /RA/PAGE.LOG: cannot write it (DOS error 5); this call is not recorded"}));
  std::vector<std::string> lost;
  for (const std::string& report : fake::Reports()) {
    if (report.starts_with("record-lost|")) lost.push_back(report);
  }
  EXPECT_EQ(lost, (std::vector<std::string>{"record-lost|/TR/X/20261221-120002.txt|3",
                                            "record-lost|/RA/PAGE.LOG|5"}));
}

}  // namespace
}  // namespace doortest

namespace doortest {
namespace {

// The not-available screen promised the caller that the sysop will see the request:
// a call that ends there by a lost carrier or a board's hang-up signal (SIGHUP,
// SIGTERM) leaves it in the drop file as the key would, the page's outcome unchanged;
// another signal and the idle limit leave none.
TEST_F(PageRecordTest, ACallEndedAtTheNotAvailableScreenKeepsTheRequest) {
  struct Case {
    const char* name;
    void (*ending)();  // after the wait timed out at about 5 s
    int code;
    bool request;
  };
  const Case cases[] = {
      {"the caller's key", [] { fake::QueueLine("q", 20000); }, 0, true},
      {"a lost carrier", [] { fake::DropCarrierAt(20000); }, 0, true},
      {"SIGHUP", [] { fake::SignalAt(20000, 1); }, 128 + 1, true},
      {"SIGTERM", [] { fake::SignalAt(20000, 15); }, 128 + 15, true},
      {"SIGINT", [] { fake::SignalAt(20000, 2); }, 128 + 2, false},
      {"SIGUSR1", [] { fake::SignalAt(20000, 10); }, 128 + 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fake::QueueLine("Hallo\r");
    c.ending();
    EXPECT_EQ(fake::Run(DoorMain), c.code);
    EXPECT_EQ(fake::FileBytes(kDropPath), c.request ? DropWithRequest("Hallo") : ExitInfoBytes());
    EXPECT_EQ(fake::FileBytes(kRecordPath), "2026-12-21T12:00:00+01:00\t\tErika Muster\tEri\ttimed-out\t\tHallo\n");
  }
  // The idle limit at that screen ends the call with the drop file as it stood.
  SetUp();
  config.push_back({"IDLEMIN", "1"});
  WriteConfig();
  fake::QueueLine("Hallo\r");
  EXPECT_EQ(fake::Run(DoorMain), 0);
  EXPECT_NE(fake::LineBytes().find("Zu lange keine Eingabe"), std::string::npos);
  EXPECT_EQ(fake::FileBytes(kDropPath), ExitInfoBytes());
}

}  // namespace
}  // namespace doortest
