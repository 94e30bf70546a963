#include "sysopcon/door_numbers.h"

#include <algorithm>

namespace {

bool Has(const std::vector<int>& numbers, int number) {
  return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
}

// True when a row's number begins with `digits` and is longer.
bool Longer(const std::vector<int>& numbers, const std::string& digits) {
  for (const int n : numbers) {
    const std::string text = std::to_string(n);
    if (text.size() > digits.size() && text.compare(0, digits.size(), digits) == 0) return true;
  }
  return false;
}

}  // namespace

int ChooseDoorNumber(std::string_view node, const std::vector<int>& taken) {
  if (!node.empty() && node.size() <= 5 && node[0] != '0' &&
      std::all_of(node.begin(), node.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // A second door that says the node of another gets a number of its own: a number
    // takes one row.
    const int number = std::stoi(std::string(node));
    if (!Has(taken, number)) return number;
  }
  int number = 1;
  while (Has(taken, number)) ++number;
  return number;
}

NumberStep NumberKey(NumberEntry& entry, char key, const std::vector<int>& numbers, int& number) {
  const bool digit = key >= '0' && key <= '9';
  if (digit && !(entry.digits.empty() && key == '0') && entry.digits.size() < 5) {
    entry.digits += key;
    number = std::stoi(entry.digits);
    // With rows 1 and 12, '1' waits; then '2' takes 12, while Enter takes 1. With rows 3 and 12,
    // '3' is taken at once.
    if (Longer(numbers, entry.digits)) return NumberStep::Wait;
    entry.digits.clear();
    return Has(numbers, number) ? NumberStep::Take : NumberStep::Gone;
  }
  if (key == '\r' && !entry.digits.empty()) {
    number = std::stoi(entry.digits);
    entry.digits.clear();
    return Has(numbers, number) ? NumberStep::Take : NumberStep::Gone;
  }
  // A leading zero and Enter without digits end here too.
  entry.digits.clear();
  return NumberStep::None;
}
