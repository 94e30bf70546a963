#pragma once
// Small screen effects on top of DoorIo: time-slice release, flashed text, line entry.
// No state of its own; every output is routed by IoMode.

#include <cstdint>

#include "platform/counted_string.h"

// Gives the rest of the time slice back (int 2Fh, AX 1680h): sleeps until input
// comes. When none can ever come (no keyboard and no line), the program ends (exit 0).
void ReleaseTimeSlice();
// Writes text three times at the same place: dark grey, grey, white, pausing between.
void FlashText(Text text, std::int16_t column, std::int16_t row, std::uint16_t pause);
// Lets the user type one line at column + 1; Enter ends it, ESC leaves it with
// `escaped` set (the caller ends the program then).
Text LineEntry(std::int16_t column, std::uint8_t row, std::int16_t maxLength, std::uint8_t fill, bool& escaped);
