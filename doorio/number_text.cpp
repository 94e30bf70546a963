// Decimal text of a signed 16-bit number, for the ANSI sequences and the screens of
// both programs. No state.

#include "doorio/number_text.h"

Text NumberToText(std::int16_t value) {
  // Widened first, so that -32768 has a magnitude to print.
  std::int32_t magnitude = value < 0 ? -static_cast<std::int32_t>(value) : value;
  char digits[6];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);

  Text text;
  if (value < 0) text.Append('-');
  while (count > 0) text.Append(digits[--count]);
  return text;
}
