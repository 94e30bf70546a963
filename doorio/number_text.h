#pragma once
// Decimal text of a 16-bit number.

#include <cstdint>

#include "platform/counted_string.h"

// The value in decimal, a minus sign for negative values, no leading zeros or blanks.
Text NumberToText(std::int16_t value);
