#pragma once
// The numbers of the overview's rows, the keys that take a door: a door's number is its
// node when the board set one that is a number and no other row has it, else the
// lowest number no other row has, and it stays the row's while the row is shown. Typed
// digits choose a row: one digit takes its row at once when no other row's number
// begins with it, longer numbers end with Enter; a number whose row has gone takes
// nothing. No state: the typed digits are the caller's.

#include <string>
#include <string_view>
#include <vector>

// The highest number a row can have (five digits, as the node column shows them).
constexpr int kDoorNumberMax = 99999;

// The number for a door that has just said its node: `node` as the board set it (empty:
// none), `taken` the numbers of the other rows.
int ChooseDoorNumber(std::string_view node, const std::vector<int>& taken);

// The digits typed at the overview so far.
struct NumberEntry {
  std::string digits;
};

// What a key does to the typed number.
enum class NumberStep {
  None,  // no digit and no number waiting: the key is the overview's own
  Wait,  // a digit that may be followed by more (another row's number begins with it)
  Take,  // take the row `number`
  Gone,  // no row has `number` (the door ended, or there was none): nothing happens
};

// One key at the overview: a digit, or Enter after digits; any other key forgets the
// digits and is None. `numbers` are the rows' numbers as they stand now.
NumberStep NumberKey(NumberEntry& entry, char key, const std::vector<int>& numbers, int& number);
