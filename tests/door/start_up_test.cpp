// The door's start-up on the local screen: the findings of a good start, the IoMode
// from "-l" and the drop file, every stop with its lines and colours, and the refusal
// of pane settings the chat cannot hold.

#include <functional>
#include <string>
#include <vector>

#include "door/chat_pane.h"
#include "door/start_up.h"
#include "door_fixture.h"
#include "doorio/door_io.h"
#include "platform/runtime.h"
#include "tests/doorio/doorio_fixture.h"
#include "tests/support/screen.h"

namespace doortest {
namespace {

struct Line {
  std::string text;  // the row without trailing blanks, UTF-8
  int color;
};

class StartUpTest : public DoorTest {
 protected:
  static int RunStartUp() { return fake::RunFn([] { StartUp(); }); }

  // The local screen's rows from row 1 on, with the colour of their second cell (the
  // first text cell of every line), compared to `want`; the row after them is empty.
  static void ExpectLines(const std::vector<Line>& want) {
    Screen screen;
    screen.Feed(fake::LocalBytes());
    SCOPED_TRACE(screen.Dump());
    for (size_t i = 0; i < want.size(); ++i) {
      const int row = static_cast<int>(i) + 1;
      EXPECT_EQ(screen.Row(row), want[i].text) << "row " << row;
      if (!want[i].text.empty()) {
        EXPECT_EQ(screen.Fg(2, row), want[i].color) << "row " << row;
      }
    }
    EXPECT_EQ(screen.Row(static_cast<int>(want.size()) + 1), "");
  }

  static bool FossilInitCalled() {
    for (const fake::Interrupt& call : fake::Interrupts())
      if (call.number == kIntFossil && call.in.ah() == 0x04) return true;
    return false;
  }
};

const Line kFoundLines[] = {
    {" * /door/TOVAK.CFG gefunden", 7},
    {" * /door/CHAT.ANS gefunden", 7},
    {" * /door/TOVAK.ANS gefunden", 7},
};
const Line kRaLine{" * RA Variable wurde gefunden. (RA=/ra/)", 7};
const Line kHomeLine{" * HOMEPATH gefunden (Homepath=/door/)", 7};

std::vector<Line> FoundThen(std::vector<Line> more) {
  std::vector<Line> lines(std::begin(kFoundLines), std::end(kFoundLines));
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

TEST_F(StartUpTest, GoodStartReportsEachFindingThenAnEmptyLineAfterHalfASecond) {
  EXPECT_EQ(RunStartUp(), -1);
  ExpectLines(FoundThen({{" * Fossil gefunden (COM1/BAUD 19200)", 7}, kRaLine, kHomeLine, {"", 7}}));
  EXPECT_TRUE(fake::LocalBytes().ends_with(")\r\n\r\n"));
  EXPECT_EQ(fake::NowMs(), 500);
  EXPECT_EQ(RoutedSides(), IoMode::Both);
  EXPECT_EQ(HomePath(), "/door/");
  EXPECT_EQ(SoundHz(), 440);
  // The twelve pane settings; Y2 is read before Y1.
  const ChatPane& s = SysopPane();
  const ChatPane& u = UserPane();
  EXPECT_EQ((std::vector<int>{s.X1, s.X2, s.Y1, s.Y2, s.Fg, s.Bg}), (std::vector<int>{3, 8, 3, 6, 14, 1}));
  EXPECT_EQ((std::vector<int>{u.X1, u.X2, u.Y1, u.Y2, u.Fg, u.Bg}), (std::vector<int>{41, 46, 12, 14, 10, 0}));
  EXPECT_EQ(fake::FileBytes(kDropPath), ExitInfoBytes());
}

TEST_F(StartUpTest, IoModeFromLocalSwitchAndDropFile) {
  struct Case {
    const char* name;
    std::initializer_list<std::string_view> params;
    bool fossilLoaded;
    int dropBaud;  // -1: no drop file
    IoMode want;
    bool fossilInit;
  };
  const Case cases[] = {
      {"remote caller", {"/door/chatdoor"}, true, 19200, IoMode::Both, true},
      {"no drop file", {"/door/chatdoor"}, true, -1, IoMode::LocalOnly, true},
      {"local log-on, speed 0", {"/door/chatdoor"}, true, 0, IoMode::LocalOnly, true},
      {"-l without a FOSSIL", {"/door/chatdoor", "-l"}, false, 19200, IoMode::LocalOnly, false},
      {"-l as parameter 10", {"/door/chatdoor", "1", "2", "3", "4", "5", "6", "7", "8", "9", "-l"}, false, 19200,
       IoMode::LocalOnly, false},
      {"-l as parameter 11 is ignored", {"/door/chatdoor", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "-l"},
       true, 19200, IoMode::Both, true},
      {"-L is not the switch", {"/door/chatdoor", "-L"}, true, 19200, IoMode::Both, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Reset();
    ResetDoorState();
    ArrangeWorld(c.fossilLoaded);
    if (c.dropBaud >= 0) {
      fake::PutFile(kDropPath, ExitInfoBytes(static_cast<std::uint16_t>(c.dropBaud)));
    } else {
      fake::RemoveFile(kDropPath);
    }
    fake::SetParams(c.params);

    EXPECT_EQ(RunStartUp(), -1);
    EXPECT_EQ(RoutedSides(), c.want);
    EXPECT_EQ(FossilInitCalled(), c.fossilInit);
    const bool fossilLine = fake::LocalBytes().find("Fossil gefunden") != std::string::npos;
    EXPECT_EQ(fossilLine, c.fossilInit);
  }
}

TEST_F(StartUpTest, EveryStopEndsWithItsLinesAndExitCode0) {
  struct Case {
    const char* name;
    std::function<void(StartUpTest&)> arrange;
    std::vector<Line> lines;
    int colorAtEnd;
  };
  const Case cases[] = {
      {"RA not set",
       [](StartUpTest&) { fake::SetEnv("RA", ""); },
       {{"", 7},
        {"*** RA Variable nicht gefunden ***", 7},
        {"*** Benutzen sie hierzu den Befehl SET RA=<pfad zu RA> ***", 7}},
       7},
      {"RA of 250 characters: no drop file could be named",
       [](StartUpTest&) { fake::SetEnv("RA", "/" + std::string(249, 'r')); },
       {{" X RA zu lang (mit exitinfo.bbs mehr als 255 Zeichen)", 12}},
       7},
      {"TOVAK.CFG missing: the other files are not tested",
       [](StartUpTest&) { fake::RemoveFile(kConfigPath); },
       {{" * /door/TOVAK.CFG NICHT gefunden", 12}},
       7},
      {"CHAT.ANS missing",
       [](StartUpTest&) { fake::RemoveFile("/door/CHAT.ANS"); },
       {kFoundLines[0], {" * /door/CHAT.ANS NICHT gefunden", 12}},
       7},
      {"TOVAK.ANS read-only counts as missing",
       [](StartUpTest&) { fake::PutFile("/door/TOVAK.ANS", kPageScreen, /*readOnly=*/true); },
       {kFoundLines[0], kFoundLines[1], {" * /door/TOVAK.ANS NICHT gefunden", 12}},
       7},
      {"BAUD missing",
       [](StartUpTest& t) { t.DropKey("BAUD"); },
       FoundThen({{" * konnte Keyword BAUD nicht in der CFG finden", 7}}),
       7},
      {"SOUND missing",
       [](StartUpTest& t) { t.DropKey("SOUND"); },
       FoundThen({{" * Fossil gefunden (COM1/BAUD 19200)", 7}, kRaLine, kHomeLine,
                  {" * konnte Keyword SOUND nicht in der CFG finden", 7}}),
       7},
      {"the last pane keyword missing",
       [](StartUpTest& t) { t.DropKey("UTXTBGCOL"); },
       FoundThen({{" * Fossil gefunden (COM1/BAUD 19200)", 7}, kRaLine, kHomeLine,
                  {" * konnte Keyword UTXTBGCOL nicht in der CFG finden", 7}}),
       7},
      {"COM 17 is no port",
       [](StartUpTest& t) { t.SetKey("COM", "17"); },
       FoundThen({{"Falscher COM angegeben (COM =17)", 7}}),
       7},
      {"BAUD 115200 reaches the FOSSIL as 49664",
       [](StartUpTest& t) { t.SetKey("BAUD", "115200"); },
       FoundThen({{"Unzul\xC3\xA4ssige Baudzahl (Baud =49664)", 7}}),
       7},
      {"no FOSSIL driver on COM2",
       [](StartUpTest& t) {
         t.SetKey("COM", "2");
         fake::LoadFossil({.present = false});
       },
       FoundThen({{" X Fossil nicht gefunden !!!! (COM2/BAUD 19200)", 12},
                  kRaLine,
                  kHomeLine,
                  {" XXX Ein Fehler ist aufgetreten !!!! Bitte beheben Sie ihn XXX", 12}}),
       12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange(*this);
    EXPECT_EQ(RunStartUp(), 0);
    ExpectLines(c.lines);
    EXPECT_EQ(ColorsAfter(fake::LocalBytes()).text, c.colorAtEnd);
    EXPECT_EQ(fake::FileBytes(kDropPath), ExitInfoBytes());
  }
}

TEST_F(StartUpTest, TheLongestRaLeavesRoomForTheDropFilesName) {
  struct Case {
    std::string ra;
    int want;
  };
  const Case cases[] = {{"/" + std::string(241, 'r'), -1},
                        {"/" + std::string(242, 'r'), 0},
                        {"/" + std::string(241, 'r') + "/", -1},
                        {"/" + std::string(254, 'r'), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ra.size());
    SetUp();
    fake::SetEnv("RA", c.ra);
    EXPECT_EQ(RunStartUp(), c.want);
  }
}

TEST_F(StartUpTest, PaneSettingsTheChatCannotHoldAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> keys;
    const char* refusal;  // null: accepted
  };
  const char* sysRows = " X SYSWIN-Y1/SYSWIN-Y2 ung\xC3\xBCltig (Zeilen 1 bis 50, mindestens drei Zeilen)";
  const char* usrRows = " X USRWIN-Y1/USRWIN-Y2 ung\xC3\xBCltig (Zeilen 1 bis 50, mindestens drei Zeilen)";
  const char* sysColumns = " X SYSWIN-X1/SYSWIN-X2 ung\xC3\xBCltig (X2 nicht kleiner als X1)";
  const char* usrColumns = " X USRWIN-X1/USRWIN-X2 ung\xC3\xBCltig (X2 nicht kleiner als X1)";
  const Case cases[] = {
      {"first row 0", {{"SYSWIN-Y1", "0"}}, sysRows},
      {"last row 51", {{"USRWIN-Y2", "51"}}, usrRows},
      {"two rows", {{"SYSWIN-Y1", "5"}, {"SYSWIN-Y2", "6"}}, sysRows},
      {"rows upside down", {{"USRWIN-Y1", "14"}, {"USRWIN-Y2", "12"}}, usrRows},
      {"a row number wrapped to 16 bits", {{"SYSWIN-Y2", "65542"}}, nullptr},
      {"first column 0", {{"SYSWIN-X1", "0"}}, nullptr},
      {"first column 0, last column -1", {{"SYSWIN-X1", "0"}, {"SYSWIN-X2", "-1"}}, sysColumns},
      {"last column left of the first", {{"USRWIN-X1", "41"}, {"USRWIN-X2", "40"}}, usrColumns},
      {"rows 48 to 50, one column", {{"USRWIN-Y1", "48"}, {"USRWIN-Y2", "50"}, {"USRWIN-X2", "41"}}, nullptr},
      {"row 1, three rows, columns to 255", {{"SYSWIN-Y1", "1"}, {"SYSWIN-Y2", "3"}, {"SYSWIN-X2", "255"}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (const auto& [keyword, value] : c.keys) SetKey(keyword, value);
    const int code = RunStartUp();
    if (!c.refusal) {
      EXPECT_EQ(code, -1);
      continue;
    }
    EXPECT_EQ(code, 0);
    ExpectLines(FoundThen({{" * Fossil gefunden (COM1/BAUD 19200)", 7}, kRaLine, kHomeLine, {c.refusal, 12}}));
    EXPECT_EQ(ColorsAfter(fake::LocalBytes()).text, 7);
    EXPECT_EQ(fake::NowMs(), 0);  // refused before the pause
  }
}

}  // namespace
}  // namespace doortest
