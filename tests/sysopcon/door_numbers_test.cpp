// The overview's row numbers: a door's node is its number, a door without one (or whose
// node another row has) gets the lowest free number; typed digits take a row at once when no longer number begins with
// them, else with Enter; a number whose row has gone (a door that ended between two
// keys) takes nothing.

#include "sysopcon/door_numbers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(DoorNumbers, TheNodeOrTheLowestFreeNumber) {
  struct Case {
    const char* node;
    std::vector<int> taken;
    int want;
  };
  const Case cases[] = {
      {"7", {1, 2}, 7},     {"", {}, 1},         {"", {1, 2, 4}, 3},   {"A3", {1}, 2},
      {"07", {}, 1},        {"123456", {}, 1},   {"12345", {}, 12345}, {"", {2, 3}, 1},
      {"7", {7}, 1},        {"1", {1, 2}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    EXPECT_EQ(ChooseDoorNumber(c.node, c.taken), c.want);
  }
}

TEST(DoorNumbers, KeysTakeTheRowOfTheirNumber) {
  struct Step {
    char key;
    std::vector<int> numbers;  // the rows as they stand at this key
    NumberStep want;
    int number;  // for Take and Gone
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"one digit at once", {{'3', {1, 3}, NumberStep::Take, 3}}},
      {"a digit without a row", {{'5', {1, 3}, NumberStep::Gone, 5}}},
      {"a longer number with Enter",
       {{'1', {1, 12}, NumberStep::Wait, 0}, {'2', {1, 12}, NumberStep::Take, 12}}},
      {"the shorter one with Enter",
       {{'1', {1, 12}, NumberStep::Wait, 0}, {'\r', {1, 12}, NumberStep::Take, 1}}},
      {"a door that ends between the digits",
       {{'1', {1, 12}, NumberStep::Wait, 0}, {'2', {1}, NumberStep::Gone, 12}}},
      {"a door that ends before Enter",
       {{'1', {1, 12}, NumberStep::Wait, 0}, {'\r', {12}, NumberStep::Gone, 1}}},
      {"a door that ended before its key", {{'2', {1, 3}, NumberStep::Gone, 2}, {'3', {1, 3}, NumberStep::Take, 3}}},
      {"another key forgets the digits",
       {{'1', {1, 12}, NumberStep::Wait, 0}, {'a', {1, 12}, NumberStep::None, 0}, {'\r', {1, 12}, NumberStep::None, 0}}},
      {"a leading zero is no number", {{'0', {1}, NumberStep::None, 0}}},
      {"five digits at most",
       {{'1', {12345}, NumberStep::Wait, 0}, {'2', {12345}, NumberStep::Wait, 0}, {'3', {12345}, NumberStep::Wait, 0},
        {'4', {12345}, NumberStep::Wait, 0}, {'5', {12345}, NumberStep::Take, 12345}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NumberEntry entry;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& step = c.steps[i];
      int number = 0;
      EXPECT_EQ(NumberKey(entry, step.key, step.numbers, number), step.want);
      if (step.want == NumberStep::Take || step.want == NumberStep::Gone) {
        EXPECT_EQ(number, step.number);
      }
    }
  }
}

}  // namespace
