#pragma once
// Routed door output and key input: every screen of the door's flows goes through here
// to the local console and/or the caller, as IoMode says, local first. State: IoMode,
// AnsiScratch and the row counter of DoorClearRows. Writes to the line only through the
// FOSSIL module.

#include <cstdint>

#include "platform/counted_string.h"

// The sides that DoorIo serves: both, the caller's only, the local console's only.
enum class IoMode : std::uint8_t { Both = 0, RemoteOnly = 1, LocalOnly = 2 };

// The sides that output goes to and keys come from; set only by the start-up.
void SetIoMode(IoMode mode);

// Writes `text` to the sides that IoMode serves, local first.
void DoorWrite(Text text);
// DoorWrite of the one character `character`.
void DoorWriteChar(char character);
// DoorWrite of a caller's text (a name, a typed reason): the caller gets the bytes as
// they are; the local screen shows a control code among them as its glyph (the
// sequence ESC [ = N q) rather than acting on it.
void DoorWriteCallerText(Text text);
// Places the cursor at a 1-based column and row, with an ANSI sequence on both sides.
void DoorGotoXY(std::uint8_t column, std::uint8_t row);
// Sets a PC foreground (0-15) and background colour with an ANSI sequence.
void DoorSetColor(std::uint8_t foreground, std::uint8_t background);
// Clears from the cursor to the end of the line.
void DoorClearEol();
// Clears the whole rows `first` to `last` (nothing when `first` is greater).
void DoorClearRows(std::uint8_t first, std::uint8_t last);
// Shows the screen file at `path` byte by byte as it is; a file error ends the program.
void DoorShowAnsiFile(const Text& path);
// True when a side that IoMode reads has a key waiting.
bool DoorKeyAvailable();
// Waits for a key from a side that IoMode reads; never 255.
std::uint8_t DoorReadKey();
// Discards every key waiting, then waits for one more and discards it too.
void DoorDiscardKeysAndWait();
// Back to the program-start state (IoMode Both).
void ResetDoorIo();
