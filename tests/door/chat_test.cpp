// The split-screen chat on the screens of both sides: the names, each side's pane with
// its colours, wrapping, return and scrolling, colour keys, backspace, ESC from either
// side, extended keys, a key waiting at the start and the 80-character line buffers.

#include <string>

#include "board_files/exit_info.h"
#include "door/chat.h"
#include "door/chat_pane.h"
#include "door/start_up.h"
#include "door_fixture.h"
#include "tests/support/screen.h"

namespace doortest {
namespace {

// Sysop pane: columns 3-8, rows 3-6, yellow (14) on blue (1).
// User pane: columns 41-46, rows 12-14, light green (10) on black.
class ChatTest : public DoorTest {
 protected:
  static int RunChatAfterStartUp() {
    return fake::RunFn([] {
      StartUp();
      RunChat();
    });
  }
  // Keys come after the start-up (500 ms), ESC ends the chat later.
  static void SysopTypes(std::string_view keys, long atMs = 1000) { fake::QueueKeys(keys, atMs); }
  static void CallerTypes(std::string_view bytes, long atMs = 1000) { fake::QueueLine(bytes, atMs); }
  static void SysopEndsChat() { fake::QueueKeys("\x1b", 9000); }

  static void Feed(Screen& screen, bool local) { screen.Feed(local ? fake::LocalBytes() : fake::LineBytes()); }

  // The cells of a pane row, and the colours of one of them.
  static void ExpectCells(const Screen& s, int column, int row, std::string_view text, int fg, int bg) {
    SCOPED_TRACE(s.Dump());
    EXPECT_EQ(s.Text(column, row, static_cast<int>(text.size())), text) << "row " << row;
    for (int i = 0; i < static_cast<int>(text.size()); ++i) {
      if (text[i] == ' ') continue;
      EXPECT_EQ(s.Fg(column + i, row), fg) << "column " << column + i << ", row " << row;
      EXPECT_EQ(s.Bg(column + i, row), bg) << "column " << column + i << ", row " << row;
    }
  }
};

TEST_F(ChatTest, ScreenShowsNamesAndBothSidesSeeBothPanes) {
  SysopTypes("Hallo");
  CallerTypes("Tag");
  SysopEndsChat();
  // The chat returns (-1: without ending the program) only once it ended.
  EXPECT_EQ(RunChatAfterStartUp(), -1);

  Screen local, remote;
  Feed(local, true);
  Feed(remote, false);
  for (Screen* s : {&local, &remote}) {
    SCOPED_TRACE(s == &local ? "local" : "remote");
    EXPECT_EQ(s->Row(1), "-- ToVAK Chat --");
    // The names show in the colour in which the screen file ended.
    ExpectCells(*s, 20, 2, "OTTO MEIER", 7, 0);
    ExpectCells(*s, 20, 10, std::string(kCallerName), 7, 0);
    ExpectCells(*s, 60, 10, std::string(kCallerHandle), 7, 0);
    ExpectCells(*s, 3, 3, "Hallo ", 14, 1);
    ExpectCells(*s, 41, 12, "Tag   ", 10, 0);
  }
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(local.Row(row), remote.Row(row)) << "row " << row;
}

TEST_F(ChatTest, EachKeywordIsReadAtItsMoment) {
  struct Case {
    const char* name;
    std::vector<const char*> missing;
    const char* reported;  // the keyword whose lookup ends the program
    bool namesRead;        // the drop file's names were read before that lookup
    const char* drawn;     // shown before it ("" for nothing to check)
    const char* undrawn;   // not sent, since it comes after
  };
  const Case cases[] = {
      {"SYSNAME-Y before the names", {"SYSNAME-Y"}, "SYSNAME-Y", false, "-- ToVAK Chat --", "\x1b[2;20H"},
      {"names read before USRNAME-X", {"USRNAME-X"}, "USRNAME-X", true, "OTTO MEIER", "\x1b[10;20H"},
      {"USRNAME-Y before USRHAND-X", {"USRHAND-X", "USRNAME-Y"}, "USRNAME-Y", true, "OTTO MEIER", "\x1b[10;20H"},
      {"USRHAND-Y after the name", {"USRHAND-Y"}, "USRHAND-Y", true, "Erika Muster", "\x1b[10;60H"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (const char* keyword : c.missing) DropKey(keyword);
    EXPECT_EQ(RunChatAfterStartUp(), 0);
    const std::string local = fake::LocalBytes();
    EXPECT_TRUE(local.ends_with(" * konnte Keyword " + std::string(c.reported) + " nicht in der CFG finden"));
    EXPECT_EQ(CallerName() == kCallerName, c.namesRead);
    EXPECT_NE(local.find(c.drawn), std::string::npos);
    EXPECT_EQ(local.find(c.undrawn), std::string::npos);
  }
}

TEST_F(ChatTest, WithoutDropFileBothNamesAreLocal) {
  fake::RemoveFile(kDropPath);
  SysopEndsChat();
  EXPECT_EQ(RunChatAfterStartUp(), -1);
  Screen local;
  Feed(local, true);
  EXPECT_EQ(local.Text(20, 10, 6), "local ");
  EXPECT_EQ(local.Text(60, 10, 6), "local ");
  EXPECT_EQ(fake::LineBytes(), "");
}

TEST_F(ChatTest, WrapAtLastColumnAndReturnOnLastRowScrolls) {
  SysopTypes("abcdefgh\rij\rkl\r");
  SysopTypes("m", 2000);
  SysopEndsChat();
  EXPECT_EQ(RunChatAfterStartUp(), -1);

  Screen s;
  Feed(s, true);
  // Before the scroll "abcdef" filled row 3 and "gh" wrapped to row 4; the return on
  // row 6 moved rows 5 and 6 up and blanked the rest, and "m" went to row 5.
  ExpectCells(s, 3, 3, "ij    ", 14, 1);
  ExpectCells(s, 3, 4, "kl    ", 14, 1);
  ExpectCells(s, 3, 5, "m     ", 14, 1);
  ExpectCells(s, 3, 6, "      ", 14, 1);
  EXPECT_EQ(s.Row(3), "  ij");  // nothing outside columns 3-8
  const ChatPane& pane = SysopPane();
  EXPECT_EQ(pane.Lines[3], "abcdef");  // rows above keep their text
  EXPECT_EQ(pane.Lines[4], "gh");
  EXPECT_EQ(pane.Lines[5], "m");  // the scroll emptied rows 5 and 6
  EXPECT_EQ(pane.Lines[6], "");
  EXPECT_EQ(pane.CurX, 4);
  EXPECT_EQ(pane.CurY, 5);
}

TEST_F(ChatTest, ThreeRowPaneComesBackWithBlankFirstRowFromSecondScroll) {
  CallerTypes("a\rb\rc\r");
  CallerTypes("d\r", 2000);
  CallerTypes("uvwxyz", 3000);  // the last at column 46 of row 14 scrolls again
  SysopEndsChat();
  EXPECT_EQ(RunChatAfterStartUp(), -1);

  Screen s;
  Feed(s, true);
  ExpectCells(s, 41, 12, "      ", 10, 0);
  ExpectCells(s, 41, 13, "uvwxyz", 10, 0);
  ExpectCells(s, 41, 14, "      ", 10, 0);
  EXPECT_EQ(UserPane().CurX, 41);
  EXPECT_EQ(UserPane().CurY, 14);
}

TEST_F(ChatTest, ColourKeysShowSampleThatStaysAfterReturn) {
  SetKey("STXTFGCOL", "15");
  SetKey("STXTBGCOL", "7");
  SetKey("UTXTFGCOL", "20");
  SysopTypes("\x06\r");     // Fg 15 -> 0
  SysopTypes("\x02", 1100);  // Bg 7 -> 0, sample on row 4
  SysopTypes("\x02x", 1200);  // Bg 1; "x" over the sample
  CallerTypes("\x06", 1500);  // a configured 20 becomes 0
  SysopEndsChat();
  EXPECT_EQ(RunChatAfterStartUp(), -1);

  Screen s;
  Feed(s, true);
  ExpectCells(s, 3, 3, "P", 0, 7);
  ExpectCells(s, 3, 4, "x", 0, 1);
  ExpectCells(s, 41, 12, "P", 0, 0);
  EXPECT_EQ(SysopPane().Lines[3], "");  // the sample is not kept
  EXPECT_EQ(SysopPane().Lines[4], "x");
  EXPECT_EQ(UserPane().Fg, 0);
  EXPECT_EQ(UserPane().Bg, 0);  // the caller's keys change only the caller's pane
  EXPECT_EQ(SysopPane().Fg, 0);
  EXPECT_EQ(SysopPane().Bg, 1);
}

TEST_F(ChatTest, BackspaceErasesInTheRowButNeverBeforeFirstColumn) {
  SysopTypes("\b");
  SysopTypes("ab\bc", 1100);
  SysopEndsChat();
  const size_t mark = Mark();
  EXPECT_EQ(RunChatAfterStartUp(), -1);

  Screen s;
  Feed(s, true);
  ExpectCells(s, 3, 3, "ac    ", 14, 1);
  EXPECT_EQ(SysopPane().Lines[3], "ac");
  // The backspace at column 3 sent the pane's colour and nothing else.
  const std::string local = LocalSince(mark);
  EXPECT_NE(local.find("\x1b[0;1;33;44m\x1b[0;1;33;44m\x1b[3;3Ha"), std::string::npos);
}

// A sysop console is told each pane's text as the transcript takes it: the sysop's pane
// ready once the waiting key is gone, characters, a Backspace only where one erased,
// the end of a line by Enter and by the wrap; never a colour key or the ESC. Told
// nothing, the screens are the same.
TEST_F(ChatTest, ASysopConsoleIsToldEachPanesText) {
  for (const bool console : {true, false}) {
    SCOPED_TRACE(console ? "with a console" : "without one");
    fake::Reset();
    ResetDoorState();
    ArrangeWorld(/*fossil=*/true);
    SetKey("USRWIN-X2", "43");  // three columns: the caller's fourth letter wraps
    fake::WantReports(console);
    SysopTypes("\b\x84" "b\bc\x06\r");
    CallerTypes("abcd\b", 1500);
    SysopEndsChat();
    EXPECT_EQ(RunChatAfterStartUp(), -1);
    EXPECT_EQ(fixture::Printable(fake::ChatReports()),
              console ? fixture::Printable("S*S\x84" "SbS\bScS\rUaUbUcU\rUdU\b") : "");
  }
}

TEST_F(ChatTest, CallersEscapeEndsChatAlsoAsFirstByteOfCursorKey) {
  CallerTypes("ab\x1b[A");
  EXPECT_EQ(RunChatAfterStartUp(), -1);
  Screen s;
  Feed(s, true);
  ExpectCells(s, 41, 12, "ab    ", 10, 0);
  EXPECT_EQ(s.Row(12).find('['), std::string::npos);
}

TEST_F(ChatTest, SysopsEscapeStillLetsTheTurnTakeTheCallersCharacter) {
  SysopTypes("\x1b");
  CallerTypes("z");
  EXPECT_EQ(RunChatAfterStartUp(), -1);
  Screen s;
  Feed(s, true);
  ExpectCells(s, 41, 12, "z", 10, 0);
}

TEST_F(ChatTest, LocalExtendedKeyTakesTwoCells) {
  SysopTypes(std::string("\0Hx", 3));
  SysopEndsChat();
  EXPECT_EQ(RunChatAfterStartUp(), -1);
  Screen s;
  Feed(s, true);
  EXPECT_EQ(s.Glyph(4, 3), U'H');
  EXPECT_EQ(s.Glyph(5, 3), U'x');
  EXPECT_EQ(SysopPane().Lines[3], std::string_view("\0Hx", 3));
}

TEST_F(ChatTest, KeyWaitingWhenChatBeginsIsDiscardedOneByteOnly) {
  SysopTypes(std::string("\0K", 2), 0);  // typed during the start-up
  SysopEndsChat();
  EXPECT_EQ(RunChatAfterStartUp(), -1);
  Screen s;
  Feed(s, true);
  ExpectCells(s, 3, 3, "K     ", 14, 1);
  EXPECT_EQ(SysopPane().Lines[3], "K");
}

TEST_F(ChatTest, RowsOfAWidePaneKeep80CharactersForTheScroll) {
  SetKey("SYSWIN-X1", "1");
  SetKey("SYSWIN-X2", "90");
  SetKey("SYSWIN-Y2", "5");
  const std::string typed = std::string(40, 'a') + std::string(40, 'b') + "cdefg";
  SysopTypes("\r" + typed + "\r\r");
  SysopEndsChat();
  EXPECT_EQ(RunChatAfterStartUp(), -1);
  Screen wide(100, 25);
  Feed(wide, true);
  // Row 4 had all 85 characters; moved up to row 3 it shows the 80 that were kept.
  EXPECT_EQ(wide.Text(1, 3, 90), typed.substr(0, 80) + std::string(10, ' '));
  EXPECT_EQ(wide.Text(1, 4, 90), std::string(90, ' '));
}

// A first column of 0 is drawn as given: the terminals take column 0 for column 1.
TEST_F(ChatTest, FirstColumnZeroIsDrawnAsGiven) {
  SetKey("SYSWIN-X1", "0");
  SetKey("SYSWIN-X2", "2");
  SysopTypes("abcd");
  SysopEndsChat();
  EXPECT_EQ(RunChatAfterStartUp(), -1);
  const std::string local = fake::LocalBytes();
  EXPECT_NE(local.find("\x1b[3;0Ha"), std::string::npos) << fixture::Printable(local);
  EXPECT_NE(local.find("\x1b[4;0Hd"), std::string::npos) << fixture::Printable(local);
  EXPECT_EQ(SysopPane().Lines[3], "abc");
  EXPECT_EQ(SysopPane().Lines[4], "d");
}

TEST_F(ChatTest, LineIsPolledEveryTurnAlsoInLocalMode) {
  fake::SetParams({"/door/chatdoor", "-l"});
  SysopTypes("a", 1000);
  SysopTypes("\x1b", 1200);
  EXPECT_EQ(RunChatAfterStartUp(), -1);
  int statusCalls = 0;
  for (const fake::Interrupt& call : fake::Interrupts())
    if (call.number == kIntFossil && call.in.ah() == 0x03) ++statusCalls;
  // At least one status call per turn: the turns are the time-slice releases.
  EXPECT_GE(statusCalls, fake::TimeSliceReleases());
  EXPECT_GT(fake::TimeSliceReleases(), 0);
}

TEST_F(ChatTest, RowsOutsideTheBuffersKeepNothing) {
  // The start-up refuses such a pane; called directly the chat still stays inside.
  ChatPane pane;
  pane.X1 = 1;
  pane.X2 = 2;
  pane.Y1 = 49;
  pane.Y2 = 52;
  pane.CurX = 1;
  pane.CurY = 52;
  pane.Lines[50] = "keep";
  EXPECT_EQ(fake::RunFn([&] {
              HandlePaneKey(pane, 'x');
              HandlePaneKey(pane, '\b');
              HandlePaneKey(pane, 13);
              HandlePaneKey(pane, 'y');
            }),
            -1);
  // Row 52 took the "x" and the scroll sent the cursor to row 51: neither has a buffer.
  for (int row = 1; row <= kPaneRows; ++row) EXPECT_EQ(pane.Lines[row], row == 50 ? "keep" : "") << row;
  EXPECT_EQ(pane.CurY, 51);
}

}  // namespace
}  // namespace doortest
