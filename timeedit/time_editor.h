#pragma once
// The full-screen editor of the chat-time table at the local console: a grid of seven
// days by 48 half hours, walked with the arrow keys, toggled with the space bar, saved
// on ESC. State: the table and EditorCursor. Writes only through the plain console,
// never through DoorIo.

// Directions of MoveCursor, as on the numeric keypad.
constexpr int kMoveUp = 8;
constexpr int kMoveDown = 2;
constexpr int kMoveLeft = 4;
constexpr int kMoveRight = 6;

// Clears the screen and draws the title, hour labels, ticks, day labels and all cells.
void DrawEditorScreen();
// Redraws the cell under the cursor, moves one step (none at a bound) and highlights
// the new cell on red. Direction as on the numeric keypad: 8 up, 2 down, 4 left, 6 right.
void MoveCursor(int direction);
// Flips the slot under the cursor between allowed and not and redraws it unhighlighted.
void ToggleCell();
// Reads key bytes and acts on each until ESC.
void EditLoop();
// The editor's program entry (RunProgram calls it from main): the plain console and
// the editor reset, load, draw, edit, save, end with exit code 0.
void TimeEditMain();
// Back to the state at program start (zero table, cursor column 0, row 0); the tests
// call it as TimeEditMain does.
void ResetTimeEditor();
