#pragma once
// What the lean filter's files share (lean_output.cpp, the filter; lean_scroll.cpp, the
// scrolls by the terminal): bytes put on the line and what a cell shows. For those two
// only; the rest of the door uses lean_output.h.

#include <string_view>

#include "doorio/lean_output.h"

// One byte, or bytes, into `out`; a full buffer is drained first when it can be.
void LeanPut(LeanOut& out, char byte);
void LeanPut(LeanOut& out, std::string_view bytes);
// A number in decimal digits.
void LeanPutNumber(LeanOut& out, int value);
// True when the terminal's cell `have` shows what `want` shows: the same character in
// the same colour, or a blank the terminal made where a blank of the same background
// is wanted.
bool LeanAlike(const LeanState& state, const LeanCell& have, const LeanCell& want);
// Called by LeanPlaceCursor with margins, before what is held goes out: scrolls the
// held rows by the terminal where that costs less than sending them. Each band of rows
// with held cells whose every cell is known (with left and right margins: every cell of
// the columns held in it) is moved up by the number of rows that leaves the fewest
// cells to send, within margins set to the band and reset at once; the cells that then
// differ stay held and go out after it.
void LeanScrollHeld(LeanState& state, LeanOut& out);
