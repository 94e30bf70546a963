#pragma once
// The full-screen editor of the chat-time table. State: the table and EditorCursor.

void DrawEditorScreen();
// Direction as on the numeric keypad: 8 up, 2 down, 4 left, 6 right.
void MoveCursor(int direction);
void ToggleCell();
void EditLoop();
// The editor's program entry.
void TimeEditMain();
void ResetTimeEditor();
