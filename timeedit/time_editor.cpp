#include "timeedit/time_editor.h"

#include <cstdint>
#include <string_view>

#include "chattime/chat_time.h"
#include "chattime/chat_time_file.h"
#include "doorio/door_console.h"
#include "doorio/hide_cursor.h"
#include "doorio/key_codes.h"
#include "doorio/number_text.h"
#include "platform/platform.h"
#include "platform/runtime.h"

namespace {

constexpr std::string_view kTitleStart = "      TiME EDIT V1.o";
constexpr std::string_view kCredits = " (Sysop-Chatzeiten)";
constexpr std::string_view kTitleEnd = "  -  ChAt TiME Edit0R f0R ToVAK ChAt ! ";
constexpr std::string_view kDayLabels[kDays] = {"Mon->", "Die->", "Mit->", "Don->",
                                                "Fre->", "Sam->", "Son->"};
constexpr std::string_view kAllowedCell = "\xFE";    // ■
constexpr std::string_view kForbiddenCell = "\xF9";  // ∙
constexpr std::string_view kTick = "\xB3\xAB";       // │½

constexpr int kGridLeft = 9;  // screen column of cursor column 0
constexpr int kGridTop = 9;   // screen row of cursor row 0
constexpr int kHourRow = 8;
constexpr int kTickRow = 9;
constexpr int kCursorBackground = 4;

struct EditorCursor {
  std::int8_t column = 0;  // slot + 1, 1 to 48
  std::int8_t row = 0;     // day block + 1, 1 to 7; 0 before the first move
};

struct State {
  ChatTimeTable table;
  EditorCursor cursor;
};
State state;

// The label colours alternate between 3 and 9, starting with 9.
int NextColor(int color) { return color == 3 ? 9 : 3; }

std::uint8_t& SlotAt(int column, int row) {
  return state.table.slots[SlotOffset(row - 1, column - 1)];
}

void GotoCell(int column, int row) { GotoXY(column + kGridLeft, row + kGridTop); }

// Writes the glyph of cursor column `column`, row `row` at the cursor, current colours.
void WriteCell(int column, int row) { CrtWrite(SlotAt(column, row) != 0 ? kAllowedCell : kForbiddenCell); }

// Writes the cell of cursor column `column`, row `row` at its place, current colours.
void DrawCell(int column, int row) {
  GotoCell(column, row);
  WriteCell(column, row);
}

}  // namespace

void ResetTimeEditor() { state = State{}; }

void DrawEditorScreen() {
  ClrScr();
  CrtWrite(kTitleStart);
  CrtWrite(kCredits);
  CrtWriteLn(kTitleEnd);

  int color = 3;
  GotoXY(kGridLeft + 1, kHourRow);
  for (int hour = 0; hour < 24; ++hour) {
    color = NextColor(color);
    TextColor(color);
    if (hour < 10) CrtWrite("0");
    CrtWrite(NumberToText(static_cast<std::int16_t>(hour)).View());
  }
  GotoXY(kGridLeft + 1, kTickRow);
  for (int hour = 0; hour < 24; ++hour) {
    color = NextColor(color);
    TextColor(color);
    CrtWrite(kTick);
  }

  for (int row = 1; row <= kDays; ++row) {
    GotoXY(2, row + kGridTop);
    CrtWrite(kDayLabels[row - 1]);
    for (int column = 1; column <= kSlotsPerDay; ++column) DrawCell(column, row);
  }
}

void MoveCursor(int direction) {
  EditorCursor& cursor = state.cursor;
  if (cursor.row != 0) DrawCell(cursor.column, cursor.row);
  switch (direction) {
    case kMoveUp:
      if (cursor.row > 1) --cursor.row;
      break;
    case kMoveDown:
      if (cursor.row < kDays) ++cursor.row;
      break;
    case kMoveLeft:
      if (cursor.column > 1) --cursor.column;
      break;
    case kMoveRight:
      if (cursor.column < kSlotsPerDay) ++cursor.column;
      break;
    default:
      break;
  }
  if (cursor.row == 0) return;
  GotoCell(cursor.column, cursor.row);
  TextBackground(kCursorBackground);
  WriteCell(cursor.column, cursor.row);
  TextBackground(0);
}

void ToggleCell() {
  const EditorCursor& cursor = state.cursor;
  // Before the first move the cursor stands on no cell.
  if (cursor.row == 0 || cursor.column == 0) return;
  std::uint8_t& slot = SlotAt(cursor.column, cursor.row);
  slot = slot != 0 ? 0 : 1;
  DrawCell(cursor.column, cursor.row);
}

void EditLoop() {
  for (;;) {
    // Each byte counts by itself: the 0 that starts an extended key does nothing, and
    // its scan code then acts as a character (72 up, 80 down, 75 left, 77 right).
    switch (DoorConsoleReadKey()) {
      case 'P':
        MoveCursor(kMoveDown);
        break;
      case 'H':
        MoveCursor(kMoveUp);
        break;
      case 'M':
        MoveCursor(kMoveRight);
        break;
      case 'K':
        MoveCursor(kMoveLeft);
        break;
      case ' ':
        ToggleCell();
        break;
      case kEscape:
        return;
      default:
        break;
    }
  }
}

void TimeEditMain() {
  // The program starts from the same state as every test does.
  ResetPlainConsole();
  ResetTimeEditor();
  DoorOpenConsole();
  HideCursor();
  LoadOrCreateTable(state.table);
  DrawEditorScreen();
  state.cursor = EditorCursor{1, 0};
  MoveCursor(kMoveDown);
  EditLoop();
  SaveTable(state.table);
  // The shell's prompt follows below the day rows, not over them.
  GotoXY(1, kGridTop + kDays + 1);
  EndProgram(0);
}
