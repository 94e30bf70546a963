#pragma once
// Decimal text of a 16-bit or a 32-bit signed number, for the ANSI sequences, the
// start-up findings and the screens of both programs. No state.

#include <cstdint>

#include "platform/counted_string.h"

// The value in decimal, a minus sign for negative values, no leading zeros or blanks.
Text NumberToText(std::int16_t value);
// The same for a signed 32-bit value (the line speed as BAUD gives it); an unsigned
// 16-bit value comes out unsigned through it.
Text LongToText(std::int32_t value);
// The last two decimal digits of a value 0 or more, with a leading zero: "08".
Text TwoDigitText(int value);
