// The optional keywords in whole door runs: text values that spell them change
// nothing, their own lines work wherever they stand, and they are read with the flow's
// lookups only, so that a TOVAK.CFG gone during the start-up's pause ends the door as
// the flow's next lookup finds it. Stop messages after a screen show in the plain
// console's own colours.

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "door/start_up.h"
#include "door_fixture.h"
#include "tests/support/screen.h"

namespace doortest {
namespace {

constexpr const char* kTablePath = "/door/TOV_TIME.K7R";

// Everything a run leaves: both screens, the files, what the console and the board's
// log were told.
struct RunBytes {
  int code = 0;
  std::string local;
  std::string line;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> reports;
  std::vector<std::string> notices;
};

RunBytes RunDoor(void (*script)()) {
  script();
  RunBytes run;
  run.code = fake::Run(DoorMain);
  run.local = fake::LocalBytes();
  run.line = fake::LineBytes();
  for (const std::string& name : fake::FileNames()) run.files.emplace_back(name, fake::FileBytes(name));
  run.reports = fake::Reports();
  run.notices = fake::Notices();
  return run;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

class OptionalKeywordsDoorTest : public DoorTest {};

// Each text value spells optional keywords with values of theirs (today's quirk would
// read IDLEMIN 1 out of WFS2-S); the run gives the bytes of the same file whose texts
// spell them with one letter changed (a letter that begins no keyword, so that the
// scan of every other keyword goes as before), read back.
TEST_F(OptionalKeywordsDoorTest, TextValuesThatSpellThemChangeNothing) {
  struct Spelling {
    const char* keyword;
    const char* text;
    const char* spelled;  // in small letters, as the file has them
    const char* changed;
  };
  const Spelling spellings[] = {
      {"SYSNAME", "transcript_x_nextchat-x_5", "TRANSCRIPT", "TRQNSCRIPT"},
      {"ML-TEXT", "pagelog_x_nextchat-y_6", "PAGELOG", "PQGELOG"},
      {"WFS-S", "repagemin_5", "REPAGEMIN", "RQPAGEMIN"},
      {"WFS2-S", "idlemin_1", "IDLEMIN", "IQLEMIN"},
  };
  const std::pair<const char*, const char*> nextChat[] = {{"NEXTCHAT", "NQXTCHAT"}};
  struct Case {
    const char* name;
    void (*script)();
  };
  const Case cases[] = {
      {"unanswered, the caller idle for minutes",
       [] {
         fake::QueueLine("Hallo Sysop\r");
         fake::QueueLine("q", 200000);
       }},
      {"answered, a chat",
       [] {
         fake::QueueLine("Hallo Sysop\r");
         fake::QueueKeys("j", 2000);
         fake::QueueLine("Tag", 90000);
         fake::QueueKeys("\x1b", 200000);
       }},
      {"too short", [] { fake::QueueLine("a\r"); }},
      {"no chat time",
       [] {
         std::string table(336, '\0');
         table[335] = '\x01';
         fake::PutFile(kTablePath, table);
         fake::QueueLine("q", 200000);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunBytes runs[2];
    for (int changed = 0; changed < 2; ++changed) {
      SetUp();
      fake::WantReports(true);
      for (const Spelling& s : spellings) {
        std::string text = s.text;
        if (changed) {
          std::string lower = s.changed;
          for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
          std::string spelled = s.spelled;
          for (char& ch : spelled) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
          ReplaceAll(text, spelled, lower);
          ReplaceAll(text, "nextchat", "nqxtchat");
        }
        SetKey(s.keyword, text);
      }
      runs[changed] = RunDoor(c.script);
    }
    // The changed letters read back where the texts were shown.
    RunBytes& back = runs[1];
    for (std::string* bytes : {&back.local, &back.line}) {
      for (const Spelling& s : spellings) ReplaceAll(*bytes, s.changed, s.spelled);
      for (const auto& [spelled, changed] : nextChat) ReplaceAll(*bytes, changed, spelled);
    }
    const RunBytes& spelled = runs[0];
    EXPECT_EQ(spelled.code, back.code);
    EXPECT_EQ(spelled.local, back.local);
    EXPECT_EQ(spelled.line, back.line);
    EXPECT_EQ(spelled.files.size(), back.files.size());
    for (std::size_t i = 0; i < spelled.files.size() && i < back.files.size(); ++i) {
      EXPECT_EQ(spelled.files[i].first, back.files[i].first);
      // The config files differ by the changed letters alone.
      if (spelled.files[i].first != kConfigPath) {
        EXPECT_EQ(spelled.files[i].second, back.files[i].second);
      }
    }
    EXPECT_EQ(spelled.reports, back.reports);
    EXPECT_EQ(spelled.notices, back.notices);
  }
}

// Their own lines work wherever they stand: last in the file, behind a line whose
// keyword ends in their first letter (SECWAIT before TRANSCRIPT).
TEST_F(OptionalKeywordsDoorTest, TheirLinesWorkAnywhereInTheFile) {
  fake::MakeDir("/tr");
  config.push_back({"TRANSCRIPT", "/tr"});
  config.push_back({"IDLEMIN", "2"});
  WriteConfig();
  ASSERT_TRUE(ConfigText(config).find("SECWAIT 5\r\nTRANSCRIPT") != std::string::npos);
  fake::SetParams({"/door/chatdoor", "-s"});
  fake::QueueLine("Hallo\r", 1000);
  EXPECT_EQ(fake::Run(DoorMain), 0);
  // The idle limit ended the chat two minutes after the caller's last key.
  EXPECT_NE(fake::LineBytes().find("Zu lange keine Eingabe"), std::string::npos);
  const std::vector<std::string> files = fake::FileNames();
  int transcripts = 0;
  for (const std::string& name : files) transcripts += name.starts_with("/tr/");
  EXPECT_EQ(transcripts, 1);
}

// A TOVAK.CFG removed during the start-up's pause: the flow runs on to its next lookup,
// which stops the door with the missing file's message (in the plain console's own
// colours, after the page screen), exit code 0; the optional keywords read before the
// pause keep working (the page record names the call).
TEST_F(OptionalKeywordsDoorTest, AConfigurationGoneInThePauseEndsAtTheFlowsNextLookup) {
  config.push_back({"PAGELOG", "/ra/page.log"});
  config.push_back({"IDLEMIN", "5"});
  WriteConfig();
  ASSERT_EQ(fake::RunFn([] { StartUp(); }), -1);
  const int startUpCalls = fake::FileCallCount();

  SetUp();
  config.push_back({"PAGELOG", "/ra/page.log"});
  config.push_back({"IDLEMIN", "5"});
  WriteConfig();
  fake::BeforeFileCall(startUpCalls + 1, [] { fake::RemoveFile(kConfigPath); });
  EXPECT_EQ(fake::Run(DoorMain), 0);
  EXPECT_NE(fake::LineBytes().find(kPageScreen), std::string::npos);
  EXPECT_TRUE(fake::LocalBytes().ends_with("\x1b[0;37;40m * Konnte folgende Datei nicht finden : /door/TOVAK.CFG\r\n"))
      << fake::LocalBytes();
  EXPECT_EQ(fake::FileBytes("/ra/PAGE.LOG"), "2026-12-21T12:00:00+01:00\t\tErika Muster\tEri\tcaller-left\t\t\n");
  EXPECT_EQ(fake::FileBytes(kDropPath), ExitInfoBytes());
}

// A stop message after a screen that set its own colours shows in the plain console's
// colours, light grey on black; one at start-up, before any screen, is written as
// before.
TEST_F(OptionalKeywordsDoorTest, StopMessagesShowInThePlainConsolesColours) {
  constexpr std::string_view kYellowOnBlue = "\x1b[2J\x1b[1;1H\x1b[0;1;33;44mSysop rufen";
  constexpr std::string_view kOwnColours = "\x1b[0;37;40m";
  struct Case {
    const char* name;
    void (*arrange)(DoorTest&);
    int code;
    std::string message;
    bool afterScreen;
  };
  const Case cases[] = {
      {"a keyword missing in the page", [](DoorTest& t) { t.DropKey("REASON-X"); }, 0,
       " * konnte Keyword REASON-X nicht in der CFG finden", true},
      {"a run-time error in the page",
       [](DoorTest&) {
         fake::MakeDir("/ra/chat.log");  // appending the reason to a directory: error 5
         fake::QueueLine("Hallo\r");
       },
       5, "Runtime error 5\r\n", true},
      {"a keyword missing at start-up", [](DoorTest& t) { t.DropKey("COM"); }, 0,
       " * konnte Keyword COM nicht in der CFG finden", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fake::PutFile("/door/TOVAK.ANS", kYellowOnBlue);
    c.arrange(*this);
    EXPECT_EQ(fake::Run(DoorMain), c.code);
    const std::string local = fake::LocalBytes();
    ASSERT_TRUE(local.ends_with(c.message)) << local;
    const std::string before = local.substr(0, local.size() - c.message.size());
    EXPECT_EQ(before.ends_with(kOwnColours), c.afterScreen) << before;
    // On the sysop's screen: the message's first letter in light grey on black.
    Screen screen;
    screen.Feed(local);
    const std::string text = c.message.substr(1, c.message.find_first_of("\r") - 1);
    int row = 1;
    while (row < screen.Rows() && screen.Row(row).find(text) == std::string::npos) ++row;
    const int column = static_cast<int>(screen.Row(row).find(text)) + 1;
    EXPECT_EQ(screen.Fg(column, row), 7) << screen.Dump();
    EXPECT_EQ(screen.Bg(column, row), 0) << screen.Dump();
  }
}

}  // namespace
}  // namespace doortest
