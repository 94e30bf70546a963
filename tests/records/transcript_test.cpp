// The chat transcript: the file's name, each finished line of either side with its time
// (Enter and the wrap at the pane's edge end a line, Backspace edits it, the colour keys
// are no text), the unfinished lines at the end, and no file without TRANSCRIPT.

#include <string>

#include "tests/door/door_fixture.h"

namespace doortest {
namespace {

constexpr const char* kHeader = "# chat of 2026-12-21T12:00:00+01:00, node 2, caller Erika Muster (Eri)\n";

class TranscriptTest : public DoorTest {
 public:
  void SetUp() override {
    DoorTest::SetUp();
    // At the top: after SECWAIT the scan would step over it, its T taking SECWAIT's.
    config.insert(config.begin(), {"TRANSCRIPT", "/ra/chats"});
    WriteConfig();
    fake::MakeDir("/ra/Chats");
    fake::SetEnv("DOOR_NODE", "2");
    fake::SetParams({"/door/chatdoor", "-s"});
  }
};

TEST_F(TranscriptTest, FinishedLinesOfBothSidesWithTimeAndSide) {
  fake::QueueKeys("Hallo\r", 1000);
  fake::QueueLine("Gr\x81\xe1 dich\r", 2000);
  fake::QueueKeys("Te\x06sx\bt\x02\r", 3000);     // colour keys and a Backspace
  fake::QueueLine("abcdefgh", 4000);             // the panes are 6 columns wide
  fake::QueueKeys("\r\r", 5000);                 // an empty line is a line too
  fake::QueueKeys("bis dann\x1b", 61000);        // left unfinished by the ESC
  EXPECT_EQ(fake::Run(DoorMain), 0);
  EXPECT_EQ(fake::FileBytes("/ra/Chats/20261221-120000-2.txt"),
            std::string(kHeader) +
                "12:00:01\tsysop\tHallo\n"
                "12:00:02\tcaller\tGr\xC3\xBC\xC3\x9F d\n"
                "12:00:02\tcaller\tich\n"
                "12:00:03\tsysop\tTest\n"
                "12:00:04\tcaller\tabcdef\n"
                "12:00:05\tsysop\t\n"
                "12:00:05\tsysop\t\n"
                "12:01:01\tsysop\tbis da\n"
                "12:01:01\tsysop\tnn\n"
                "12:01:01\tcaller\tgh\n");
}

TEST_F(TranscriptTest, EachLineIsInTheFileWhileTheChatRuns) {
  fake::QueueKeys("eins\r", 1000);
  fake::QueueLine("zw", 2000);
  fake::DropCarrierAt(3000);
  fake::QueueLine("ei", 3000);  // comes after the hang-up
  EXPECT_EQ(fake::Run(DoorMain), 0);
  // The caller's unfinished "zw" is kept too: the chat ended with the line.
  EXPECT_EQ(fake::FileBytes("/ra/Chats/20261221-120000-2.txt"),
            std::string(kHeader) + "12:00:01\tsysop\teins\n12:00:03\tcaller\tzw\n");
}

TEST_F(TranscriptTest, AnAnsweredPageHasOneAndNoChatNone) {
  struct Case {
    const char* name;
    bool table;
    bool written;
  };
  for (const Case& c : {Case{"answered page", false, true}, Case{"no chat time", true, false}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    fake::SetParams({"/door/chatdoor"});
    if (c.table) fake::PutFile("/door/TOV_TIME.K7R", std::string(336, '\0'));
    fake::QueueLine("Hallo\r");
    fake::QueueKeys("j", 2000);
    fake::QueueLine("ok\r", 3000);
    fake::QueueKeys("\x1b", 4000);
    EXPECT_EQ(fake::Run(DoorMain), 0);
    const std::string name = "/ra/Chats/20261221-120002-2.txt";
    EXPECT_EQ(fake::HasFile(name), c.written) << fake::FileNames().back();
    if (c.written) {
      EXPECT_TRUE(fake::FileBytes(name).ends_with("12:00:03\tcaller\tok\n"));
    }
  }
}

TEST_F(TranscriptTest, WithoutTranscriptOrNodeTheNamesStayPlain) {
  DropKey("TRANSCRIPT");
  fake::QueueKeys("x\r\x1b", 1000);
  EXPECT_EQ(fake::Run(DoorMain), 0);
  for (const std::string& name : fake::FileNames()) EXPECT_FALSE(name.starts_with("/ra/Chats/")) << name;

  SetUp();
  fake::SetEnv("DOOR_NODE", "../7 b");  // only letters and digits reach the name
  fake::QueueKeys("x\r\x1b", 1000);
  EXPECT_EQ(fake::Run(DoorMain), 0);
  EXPECT_TRUE(fake::HasFile("/ra/Chats/20261221-120000-7b.txt"));
}

// A transcript directory that cannot be written: no transcript, and the chat runs on
// to the sysop's ESC.
TEST_F(TranscriptTest, ATranscriptThatCannotBeWrittenLeavesTheChatRunning) {
  fake::MakeDir("/ra/Chats/20261221-120000-2.txt");
  fake::QueueKeys("eins\r", 1000);
  fake::QueueLine("zwei\r", 2000);
  fake::QueueKeys("drei\x1b", 3000);
  EXPECT_EQ(fake::Run(DoorMain), 0);
  EXPECT_NE(fake::LineBytes().find("Sysop-Chat f\x81r RA-Mailbox"), std::string::npos) << "the closing banner";
}

}  // namespace
}  // namespace doortest
