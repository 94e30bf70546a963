#pragma once
// What the language runtime gave the DOS programs on top of the platform: the plain
// console (clear screen, colours by PC number, text and lines straight to the local
// screen, never seen by the caller), fixed-size record reads and writes with their
// run-time errors, and the one run-time error report.
// State: the plain console's current colours (light grey on black at start).

#include <string_view>

#include "platform/platform.h"

// ---------------------------------------------------------------- plain console

// Clears the local screen in the current colours; the cursor goes to column 1, row 1.
void ClrScr();
// Sets the text colour, a PC colour number 0-15 (16 and up also blink).
void TextColor(int color);
// Sets the background colour, a PC colour number 0-7.
void TextBackground(int color);
// Places the local cursor at a 1-based column and row.
void GotoXY(int column, int row);
// Writes text at the cursor in the current colours.
void CrtWrite(std::string_view text);
// Writes text and a line end (CR LF).
void CrtWriteLn(std::string_view text = {});
// Back to light grey on black, as at program start. Called by each program start.
void ResetPlainConsole();
// Routed output has written to the local screen (called by the door's console
// channel): the screen's colours may be a screen file's now, not the plain console's.
void CrtColorsOvertaken();
// Called before a stop message: sets the plain console's own colours again when routed
// output has written since they were last set, so that the message shows in them.
void CrtOwnColors();
// The ANSI colour number (0-7) that shows PC colour `pcColor` (its low three bits);
// the plain console and the door's routed colours both take it from here.
int AnsiColorNumber(int pcColor);

// ---------------------------------------------------------------- records

// Reads exactly `size` bytes; 100 when the file holds fewer.
int DosReadRecord(DosFile file, void* buffer, int size);
// Writes exactly `size` bytes; 101 when fewer were written.
int DosWriteRecord(DosFile file, const void* buffer, int size);

// ---------------------------------------------------------------- run-time errors

// Writes the one-line run-time error report for `code` on the plain console and ends
// the program with `code` as exit code.
[[noreturn]] void RunTimeError(int code);
// The I/O test after every file operation: a non-zero DOS error ends the program.
inline void CheckIo(int dosError) {
  if (dosError != kDosOk) RunTimeError(dosError);
}
