// The time editor run from its entry on the fake console: the table file at start and
// end, the drawn screen, and the keys that move the cursor and toggle half hours.

#include "timeedit/time_editor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chattime/chat_time.h"
#include "platform/fake/fake.h"
#include "platform/runtime.h"
#include "tests/support/screen.h"

namespace {

using namespace std::string_literals;

constexpr const char* kTablePath = "/door/TOV_TIME.K7R";
constexpr char32_t kAllowed = U'\u25A0';    // ■
constexpr char32_t kForbidden = U'\u2219';  // ∙

// Byte i is i % 3, so cells show ∙ ■ ■ ∙ ■ ■ ... and a toggle of either kind shows.
std::string ThirdsTable() {
  std::string bytes(kChatTimeSize, '\0');
  for (int i = 0; i < kChatTimeSize; ++i) bytes[i] = static_cast<char>(i % 3);
  return bytes;
}

// Screen column and row of the cell of cursor column `column` (1-48), row `row` (1-7).
int CellX(int column) { return column + 9; }
int CellY(int row) { return row + 9; }

class TimeEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    ResetPlainConsole();
    ResetTimeEditor();
    fake::SetParams({"/door/timeedit"});
    fake::MakeDir("/door");
  }

  // Runs the editor with `keys` queued; returns its exit code and reads the screen.
  int RunEditor(std::string_view keys) {
    fake::QueueKeys(keys);
    const int code = fake::RunFn(TimeEditMain);
    screen_ = std::make_unique<Screen>();
    screen_->Feed(fake::LocalBytes());
    return code;
  }

  // The cells shown on red; the cursor's cell is the only one.
  std::vector<std::pair<int, int>> HighlightedCells() const {
    std::vector<std::pair<int, int>> cells;
    for (int row = 1; row <= kDays; ++row)
      for (int column = 1; column <= kSlotsPerDay; ++column)
        if (screen().Bg(CellX(column), CellY(row)) != 0) cells.emplace_back(column, row);
    return cells;
  }

  const Screen& screen() const { return *screen_; }

  std::unique_ptr<Screen> screen_;
};

TEST_F(TimeEditorTest, MissingFileIsCreatedAllAllowedBeforeEditing) {
  // With no key queued the editor stops inside its key loop: the file is there already.
  fake::QueueKeys("");
  EXPECT_THROW(fake::RunFn(TimeEditMain), fake::ScriptExhausted);
  EXPECT_EQ(fake::FileBytes(kTablePath), std::string(kChatTimeSize, '\x01'));

  SetUp();
  EXPECT_EQ(RunEditor("\x1b"), 0);
  EXPECT_EQ(fake::FileBytes(kTablePath), std::string(kChatTimeSize, '\x01'));
  for (int row = 1; row <= kDays; ++row)
    for (int column = 1; column <= kSlotsPerDay; ++column)
      EXPECT_EQ(screen().Glyph(CellX(column), CellY(row)), kAllowed) << column << "," << row;
  EXPECT_TRUE(fake::CursorHidden());
  EXPECT_EQ(fake::ConsoleOpens(), 1);
}

TEST_F(TimeEditorTest, EscAtOnceWritesTheTableBackAsExactly336Bytes) {
  const std::string table = ThirdsTable();
  fake::PutFile(kTablePath, table + std::string(100, '\x07'));
  EXPECT_EQ(RunEditor("\x1b"), 0);
  EXPECT_EQ(fake::FileBytes(kTablePath), table);
  EXPECT_EQ(fake::FileNames(), std::vector<std::string>{kTablePath});
}

// Without a keyboard no key can ever come: the editor ends (exit 0) and leaves the
// table as it was.
TEST_F(TimeEditorTest, WithoutAKeyboardTheEditorEndsAndSavesNothing) {
  const std::string table = ThirdsTable();
  fake::PutFile(kTablePath, table);
  fake::RemoveKeyboard();
  EXPECT_EQ(RunEditor(""), 0);
  EXPECT_EQ(fake::FileBytes(kTablePath), table);
}

TEST_F(TimeEditorTest, FileErrorsEndTheEditorBeforeAnythingIsDrawnOrSaved) {
  struct Case {
    const char* name;
    std::string bytes;
    bool readOnly;
    int wantCode;
  };
  const Case cases[] = {
      {"one byte short", ThirdsTable().substr(0, kChatTimeSize - 1), false, 100},
      {"empty", "", false, 100},
      {"read-only", ThirdsTable(), true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fake::PutFile(kTablePath, c.bytes, c.readOnly);
    EXPECT_EQ(RunEditor(" \x1b"), c.wantCode);
    EXPECT_EQ(fake::FileBytes(kTablePath), c.bytes);
    EXPECT_EQ(fake::FileNames(), std::vector<std::string>{kTablePath});
    EXPECT_EQ(fake::LocalBytes().find("TiME EDIT"), std::string::npos);
  }
}

TEST_F(TimeEditorTest, AFifoInTheTablesPlaceIsNeverReadAndEndsWithError5) {
  fake::PutFifo(kTablePath);
  EXPECT_EQ(RunEditor("\x1b"), 5);
  EXPECT_EQ(fake::LocalBytes().find("TiME EDIT"), std::string::npos);
}

TEST_F(TimeEditorTest, FailedCreationEndsTheEditorBeforeTheScreenIsDrawn) {
  fake::SetDiskCapacity(100);
  EXPECT_EQ(RunEditor("\x1b"), 101);
  EXPECT_TRUE(fake::FileNames().empty());
  EXPECT_EQ(fake::LocalBytes().find("TiME EDIT"), std::string::npos);
}

TEST_F(TimeEditorTest, ScreenShowsTitleHoursTicksDaysAndCells) {
  fake::PutFile(kTablePath, ThirdsTable());
  ASSERT_EQ(RunEditor("\x1b"), 0);

  const std::string title = screen().Row(1);
  EXPECT_EQ(title.rfind("      TiME EDIT V1.o", 0), 0u) << title;
  EXPECT_NE(title.find("  -  ChAt TiME Edit0R f0R ToVAK ChAt !"), std::string::npos) << title;
  EXPECT_EQ(screen().Fg(7, 1), 7);
  EXPECT_EQ(screen().Bg(7, 1), 0);
  EXPECT_EQ(screen().Row(2), "") << "the title fits its line";

  for (int hour = 0; hour < 24; ++hour) {
    SCOPED_TRACE(hour);
    const int x = 10 + 2 * hour;
    const int color = hour % 2 == 0 ? 9 : 3;
    EXPECT_EQ(screen().Glyph(x, 8), static_cast<char32_t>('0' + hour / 10));
    EXPECT_EQ(screen().Glyph(x + 1, 8), static_cast<char32_t>('0' + hour % 10));
    EXPECT_EQ(screen().Glyph(x, 9), U'\u2502');      // │
    EXPECT_EQ(screen().Glyph(x + 1, 9), U'\u00BD');  // ½
    for (int dx : {0, 1}) {
      EXPECT_EQ(screen().Fg(x + dx, 8), color);
      EXPECT_EQ(screen().Fg(x + dx, 9), color);
    }
  }

  const char* days[kDays] = {"Mon->", "Die->", "Mit->", "Don->", "Fre->", "Sam->", "Son->"};
  for (int row = 1; row <= kDays; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(screen().Text(2, CellY(row), 5), days[row - 1]);
    EXPECT_EQ(screen().Fg(2, CellY(row)), 3);
    for (int column = 1; column <= kSlotsPerDay; ++column) {
      const int offset = SlotOffset(row - 1, column - 1);
      EXPECT_EQ(screen().Glyph(CellX(column), CellY(row)), offset % 3 != 0 ? kAllowed : kForbidden)
          << column;
      EXPECT_EQ(screen().Fg(CellX(column), CellY(row)), 3) << column;
    }
  }
  // The cursor starts on Monday, the half hour from 00:00.
  EXPECT_EQ(HighlightedCells(), (std::vector<std::pair<int, int>>{{1, 1}}));
  EXPECT_EQ(screen().Bg(CellX(1), CellY(1)), 4);
}

TEST_F(TimeEditorTest, KeysMoveTheCursorWithinTheGrid) {
  struct Case {
    const char* name;
    std::string keys;
    int wantColumn;
    int wantRow;
  };
  const Case cases[] = {
      {"no key", "", 1, 1},
      {"arrow down", "\0P"s, 1, 2},
      {"arrow right", "\0M"s, 2, 1},
      {"arrow keys both ways", "\0P\0P\0M\0M\0M\0H\0K"s, 3, 2},
      {"capital letters alone", "PPMMMHK", 3, 2},
      {"lower case does nothing", "ppmmhk", 1, 1},
      {"other keys do nothing", "\0;x\r8\t"s, 1, 1},
      {"up on Monday", "H", 1, 1},
      {"left at column 1", "K", 1, 1},
      {"down on Sunday", std::string(6, 'P') + "PPP", 1, 7},
      {"right at column 48", std::string(47, 'M') + "MM", 48, 1},
      {"back from the far corner", std::string(10, 'P') + std::string(50, 'M') + "HK", 47, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fake::PutFile(kTablePath, ThirdsTable());
    ASSERT_EQ(RunEditor(c.keys + "\x1b"), 0);
    EXPECT_EQ(HighlightedCells(), (std::vector<std::pair<int, int>>{{c.wantColumn, c.wantRow}}));
    EXPECT_EQ(screen().Bg(CellX(c.wantColumn), CellY(c.wantRow)), 4);
    // A move redraws the cells but changes no slot.
    EXPECT_EQ(fake::FileBytes(kTablePath), ThirdsTable());
  }
}

TEST_F(TimeEditorTest, SpaceTogglesTheSlotUnderTheCursor) {
  struct Case {
    const char* name;
    std::string keys;
    std::vector<std::pair<int, char>> changed;  // offset, new byte
  };
  const Case cases[] = {
      {"0 becomes 1", " ", {{0, 1}}},
      {"1 becomes 0", "M ", {{1, 0}}},
      {"2 becomes 0", "MM ", {{2, 0}}},
      {"twice: 2 becomes 1", "MM  ", {{2, 1}}},
      {"Tuesday", "P ", {{48, 1}}},
      {"the last slot of Sunday", std::string(6, 'P') + std::string(47, 'M') + " ", {{335, 0}}},
      {"an extended key with scan code 32", "\0 "s, {{0, 1}}},
      {"two cells", " M ", {{0, 1}, {1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fake::PutFile(kTablePath, ThirdsTable());
    ASSERT_EQ(RunEditor(c.keys + "\x1b"), 0);
    std::string want = ThirdsTable();
    for (const auto& [offset, value] : c.changed) want[offset] = value;
    EXPECT_EQ(fake::FileBytes(kTablePath), want);
  }
}

TEST_F(TimeEditorTest, AnyNonZeroSlotShowsAllowedAndTogglesToZeroThenOne) {
  std::string table(kChatTimeSize, '\0');
  table[0] = 5;
  fake::PutFile(kTablePath, table);
  ASSERT_EQ(RunEditor("\x1b"), 0);
  EXPECT_EQ(screen().Glyph(CellX(1), CellY(1)), kAllowed);
  EXPECT_EQ(screen().Glyph(CellX(2), CellY(1)), kForbidden);

  SetUp();
  fake::PutFile(kTablePath, table);
  ASSERT_EQ(RunEditor(" \x1b"), 0);
  EXPECT_EQ(screen().Glyph(CellX(1), CellY(1)), kForbidden);
  EXPECT_EQ(fake::FileBytes(kTablePath)[0], '\0');

  SetUp();
  fake::PutFile(kTablePath, table);
  ASSERT_EQ(RunEditor("  \x1b"), 0);
  EXPECT_EQ(screen().Glyph(CellX(1), CellY(1)), kAllowed);
  EXPECT_EQ(fake::FileBytes(kTablePath)[0], '\x01');
}

TEST_F(TimeEditorTest, ToggledCellLosesItsHighlightUntilTheNextMove) {
  fake::PutFile(kTablePath, ThirdsTable());
  ASSERT_EQ(RunEditor("M \x1b"), 0);
  EXPECT_TRUE(HighlightedCells().empty());
  EXPECT_EQ(screen().Glyph(CellX(2), CellY(1)), kForbidden);
  EXPECT_EQ(screen().Fg(CellX(2), CellY(1)), 3);

  SetUp();
  fake::PutFile(kTablePath, ThirdsTable());
  ASSERT_EQ(RunEditor("M K\x1b"), 0);
  EXPECT_EQ(HighlightedCells(), (std::vector<std::pair<int, int>>{{1, 1}}));
  EXPECT_EQ(screen().Glyph(CellX(2), CellY(1)), kForbidden);

  // A move at a bound redraws the toggled cell highlighted again.
  SetUp();
  fake::PutFile(kTablePath, ThirdsTable());
  ASSERT_EQ(RunEditor(" H\x1b"), 0);
  EXPECT_EQ(HighlightedCells(), (std::vector<std::pair<int, int>>{{1, 1}}));
  EXPECT_EQ(screen().Glyph(CellX(1), CellY(1)), kAllowed);
}

// A move redraws the cell it leaves, then goes to the new cell before the red background
// is set for it, and sets the black one back after it: call by call on the console. At
// the end the cursor goes below the grid, where the shell's prompt follows.
TEST_F(TimeEditorTest, MoveGoesToTheCellBeforeItsBackgroundTurnsRed) {
  struct Cell {
    int column, row;
    const char* glyph;
  };
  struct Case {
    const char* name;
    std::string keys;
    std::vector<Cell> redrawn;  // cells drawn in the current colours, in order
    Cell highlighted;
  };
  const Case cases[] = {
      {"start on Monday", "", {}, {1, 1, "\xF9"}},
      {"one step right", "M", {{1, 1, "\xF9"}}, {2, 1, "\xFE"}},
      {"up at the bound", "H", {{1, 1, "\xF9"}}, {1, 1, "\xF9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fake::PutFile(kTablePath, ThirdsTable());
    ASSERT_EQ(RunEditor(c.keys + "\x1b"), 0);
    std::vector<std::string> got;
    for (const fake::Output& out : fake::Outputs()) got.push_back(out.bytes);

    // The same calls made on a fresh console in colour 3 give the bytes to expect.
    fake::Reset();
    ResetPlainConsole();
    TextColor(3);
    const size_t mark = fake::Outputs().size();
    for (const Cell& cell : c.redrawn) {
      GotoXY(CellX(cell.column), CellY(cell.row));
      CrtWrite(cell.glyph);
    }
    GotoXY(CellX(c.highlighted.column), CellY(c.highlighted.row));
    TextBackground(4);
    CrtWrite(c.highlighted.glyph);
    TextBackground(0);
    GotoXY(1, CellY(kDays) + 1);  // ESC: the cursor ends below the grid
    std::vector<std::string> want;
    for (size_t i = mark; i < fake::Outputs().size(); ++i) want.push_back(fake::Outputs()[i].bytes);

    ASSERT_GE(got.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(got.end() - static_cast<long>(want.size()), got.end()), want);
  }
}

TEST_F(TimeEditorTest, ExtendedKeyWithScanCode27EndsTheEditor) {
  fake::PutFile(kTablePath, ThirdsTable());
  EXPECT_EQ(RunEditor(" \0\x1b"s), 0);
  std::string want = ThirdsTable();
  want[0] = 1;
  EXPECT_EQ(fake::FileBytes(kTablePath), want);
}

}  // namespace
