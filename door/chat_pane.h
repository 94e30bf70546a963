#pragma once
// The two panes of the split-screen chat, SysopPane and UserPane: rectangle and colours
// from the start-up, cursor and line buffers owned by the chat. Draws nothing itself.

#include <cstdint>

#include "board_files/door_layout.h"
#include "platform/counted_string.h"

// Line buffers cover screen rows 1 to kPaneRows (door_layout.h).
constexpr int kPaneLineMax = 80;  // characters kept per row

// The text of one pane row as typed.
using PaneLine = CountedString<kPaneLineMax>;

// One pane: its rectangle and colours as TOVAK.CFG gave them, its cursor, its rows.
struct ChatPane {
  std::int16_t X1 = 0, X2 = 0, Y1 = 0, Y2 = 0;  // screen columns and rows, 1-based
  std::int16_t Fg = 0, Bg = 0;                  // PC colours
  std::int16_t CurX = 0, CurY = 0;              // the cursor, in screen coordinates
  PaneLine Lines[kPaneRows + 1];  // indexed by screen row 1 to 50; 0 unused
};

// The sysop's pane (the upper one) and the caller's: set up by the start-up, drawn
// and written by the chat.
ChatPane& SysopPane();
ChatPane& UserPane();
// Both panes back to the program-start state.
void ResetChatPanes();
