/*
 * Builds decimal text from integers; LongToText gathers the digits last first, then appends them
 * in reverse.
 */
#include "doorio/number_text.h"

Text LongToText(std::int32_t value) {
  char digits[10];
  int count = 0;
  // Work on the negative side so that -2147483648 needs no special case.
  std::int32_t rest = value < 0 ? value : -value;
  do {
    // The remainder is zero or negative here, so subtracting it gives the digit: -47 % 10 is -7,
    // hence '7'.
    digits[count++] = static_cast<char>('0' - rest % 10);
    rest /= 10;
  } while (rest != 0);
  Text text;
  if (value < 0) text.Append('-');
  while (count > 0) text.Append(digits[--count]);
  return text;
}

Text NumberToText(std::int16_t value) { return LongToText(value); }

Text TwoDigitText(int value) {
  Text text;
  // The % 10 drops the hundreds: 123 gives 12, then 2, so "23".
  text.Append(static_cast<char>('0' + value / 10 % 10));
  text.Append(static_cast<char>('0' + value % 10));
  return text;
}
