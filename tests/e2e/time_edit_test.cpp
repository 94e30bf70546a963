// The built time editor in a pseudo-terminal: it creates a missing table, draws the
// grid, walks it with the arrow keys as the terminal sends them, toggles with the space
// bar and saves on ESC; the terminal is left as it was found.

#include <termios.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/fixtures.h"

namespace e2e {
namespace {

// Drives the built timeedit through a pseudo-terminal and checks three things against each other:
// the emulated screen, the terminal's modes and the table file on disk. Keys are typed into the
// session, and CursorOn waits for the screen to catch up before the next check, because the editor
// runs as its own process. The expected files are built with the fixture's table helpers, so
// screen cells and file bytes are both addressed by day and slot. One test starts without a table,
// the other with one that is too long or too short.
constexpr const char* kTable = "TOV_TIME.K7R";
constexpr std::string_view kUp = "\x1b[A";
constexpr std::string_view kDown = "\x1b[B";
constexpr std::string_view kRight = "\x1b[C";
constexpr std::string_view kLeft = "\x1b[D";
constexpr char32_t kAllowed = U'\u25a0';    // ■
constexpr char32_t kForbidden = U'\u2219';  // ∙
constexpr int kCursorBg = 4;

// The screen cell of slot `slot` (0-47) of day `day` (0 Monday).
int CellColumn(int slot) { return slot + 10; }
// Slot 0 of Monday is column 10, row 10; slot 47 of Sunday is column 57, row 16.
int CellRow(int day) { return day + 10; }

std::string Repeated(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// Waits until the cursor cell stands at `slot` of `day`, showing `glyph`.
bool CursorOn(Session& session, int slot, int day, char32_t glyph) {
  // Background and glyph have to match in the same look at the screen, so a highlight on a cell
  // with the wrong state keeps waiting until the time runs out.
  return session.WaitFor([&] {
    const Screen& screen = session.Sysop();
    return screen.Bg(CellColumn(slot), CellRow(day)) == kCursorBg && screen.Glyph(CellColumn(slot), CellRow(day)) == glyph;
  });
}

TEST(TimeEdit, MissingTableCreatedEditedWithArrowKeysAndSaved) {
  Board board;
  // The board must start without the table, or the comparison after the start would not prove that
  // the editor created it.
  ASSERT_FALSE(board.DoorFileExists(kTable));
  const termios before = FreshTerminalModes();
  Session session(board, "timeedit", {}, Line::None);
  ASSERT_TRUE(CursorOn(session, 0, 0, kAllowed)) << session.Dump();
  EXPECT_EQ(board.ReadDoorFile(kTable), fixture::MakeChatTable(1)) << "created with every half hour allowed";
  termios during{};
  ASSERT_EQ(tcgetattr(session.Door().MasterFd(), &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "raw while it runs";

  {
    const Screen& screen = session.Sysop();
    EXPECT_NE(screen.Row(1).find("TiME EDIT V1.o"), std::string::npos) << session.Dump();
    std::string hours;
    // Two digits for each of 24 hours fill 48 columns, so each hour stands over its two half-hour
    // slots: 23 is at columns 56 and 57, over slots 46 and 47.
    for (int hour = 0; hour < 24; ++hour) hours += (hour < 10 ? "0" : "") + std::to_string(hour);
    EXPECT_EQ(screen.Text(10, 8, 48), hours);
    EXPECT_EQ(screen.Text(10, 9, 48), Repeated("\u2502\u00bd", 24));
    EXPECT_EQ(screen.Fg(10, 8), 9);
    EXPECT_EQ(screen.Fg(12, 8), 3);
    EXPECT_EQ(screen.Fg(57, 9), 3);
    EXPECT_EQ(screen.Text(2, 10, 5), "Mon->");
    EXPECT_EQ(screen.Text(2, 16, 5), "Son->");
    for (int day = 0; day < 7; ++day) EXPECT_EQ(screen.Text(10, CellRow(day), 48), Repeated("\u25a0", 48)) << day;
    EXPECT_EQ(screen.Fg(10, 10), 3);
    // The highlight is one cell wide: slot 1 beside the cursor has none.
    EXPECT_EQ(screen.Bg(11, 10), 0);
  }

  session.Door().Type(" ");  // Monday 00:00 off; the cell loses its highlight
  ASSERT_TRUE(session.WaitFor([&] { return session.Sysop().Glyph(10, 10) == kForbidden; })) << session.Dump();
  EXPECT_EQ(session.Sysop().Bg(10, 10), 0);
  session.Door().Type(kRight);
  ASSERT_TRUE(CursorOn(session, 1, 0, kAllowed)) << session.Dump();
  session.Door().Type(kDown);
  ASSERT_TRUE(CursorOn(session, 1, 1, kAllowed)) << session.Dump();
  session.Door().Type(" ");  // Tuesday 00:30 off
  session.Door().Type(kLeft);
  ASSERT_TRUE(CursorOn(session, 0, 1, kAllowed)) << session.Dump();
  // Checked only now because the highlight has left the cell; the space was typed before the left
  // arrow, so it has been handled once the cursor has moved.
  EXPECT_EQ(session.Sysop().Glyph(CellColumn(1), CellRow(1)), kForbidden);
  session.Door().Type(std::string(kUp) + std::string(kUp));  // the second stays on Monday
  ASSERT_TRUE(CursorOn(session, 0, 0, kForbidden)) << session.Dump();
  EXPECT_EQ(session.Sysop().Bg(CellColumn(0), CellRow(1)), 0);
  // Capital P moves down like the arrow key; a lower-case p does nothing.
  session.Door().Type("pP");
  ASSERT_TRUE(CursorOn(session, 0, 1, kAllowed)) << session.Dump();

  // Two slots are already off on the screen, yet the file still holds the table written at the
  // start.
  EXPECT_EQ(board.ReadDoorFile(kTable), fixture::MakeChatTable(1)) << "nothing saved before ESC";
  session.Door().Type("\x1b");
  EXPECT_EQ(session.End(), 0);
  std::string want = fixture::MakeChatTable(1);
  // The arguments are day, slot and value, so the second call is Tuesday's slot 1, the half hour
  // from 00:30.
  fixture::SetChatSlot(want, 0, 0, 0);
  fixture::SetChatSlot(want, 1, 1, 0);
  EXPECT_EQ(board.ReadDoorFile(kTable), want);

  termios after{};
  ASSERT_EQ(tcgetattr(session.Door().MasterFd(), &after), 0);
  EXPECT_TRUE(SameModes(before, after));
  const std::string& output = session.Door().Output();
  // The two sequences are 4 and 6 bytes long, hence the last 10 bytes of the output.
  EXPECT_EQ(output.substr(output.size() - 10), "\x1b[0m\x1b[?25h") << fixture::Printable(output.substr(output.size() - 40));
  EXPECT_EQ(session.Sysop().Glyph(10, 10), kForbidden) << "the screen is not cleared";
  EXPECT_EQ(session.Sysop().CursorRow(), CellRow(6) + 1) << "the cursor ends below the grid";
  EXPECT_EQ(session.Sysop().CursorColumn(), 1);
}

// The same table serves as input and as expected output, so the 5 has to come back as 5 and not as
// 1.
TEST(TimeEdit, ExistingTableShownAndRewrittenOnEscape) {
  struct Case {
    const char* name;
    std::string file;
    int wantExit;
    std::string wantFile;
  };
  std::string table = fixture::MakeChatTable(1);
  fixture::SetChatSlot(table, 2, 47, 0);  // Wednesday 23:30
  fixture::SetChatSlot(table, 6, 0, 5);   // Sunday 00:00, any non-zero byte allows
  // 7 days of 48 slots make 336 bytes; the first file has 340 and loses its tail, the second has
  // only 300 and cannot fill the table.
  const Case cases[] = {
      {"longer file cut to 336 bytes", table + "tail", 0, table},
      {"short file is a run-time error", table.substr(0, 300), 100, table.substr(0, 300)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.WriteDoorFile(kTable, c.file);
    Session session(board, "timeedit", {}, Line::None);
    // Only the full table brings up a grid to wait for and needs ESC; with the short file the
    // editor ends by itself.
    if (c.wantExit == 0) {
      ASSERT_TRUE(CursorOn(session, 0, 0, kAllowed)) << session.Dump();
      EXPECT_EQ(session.Sysop().Glyph(CellColumn(47), CellRow(2)), kForbidden);
      EXPECT_EQ(session.Sysop().Glyph(CellColumn(0), CellRow(6)), kAllowed);
      // The slot before the forbidden one is still allowed, which would catch a table read one
      // byte off.
      EXPECT_EQ(session.Sysop().Glyph(CellColumn(46), CellRow(2)), kAllowed);
      session.Door().Type("\x1b");
    }
    EXPECT_EQ(session.End(), c.wantExit);
    if (c.wantExit != 0) {
      EXPECT_TRUE(session.SysopSees("Runtime error 100")) << session.Dump();
    }
    // After the run-time error the short file must still have its 300 bytes, neither filled up nor
    // replaced.
    EXPECT_EQ(board.ReadDoorFile(kTable), c.wantFile);
  }
}

}  // namespace
}  // namespace e2e
