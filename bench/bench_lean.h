#pragma once
// The lean line's figures for the benchmark: bytes per echoed key with and without the
// FOSSIL option ,lean, and the screens of both streams compared after every key.

#include <string>
#include <vector>

#include "bench/bench_door.h"

namespace bench {

// One figure against its goal.
struct LeanRow {
  std::string figure;
  std::string value;
  std::string goal;
  bool pass;
  std::string detail;
};

// Runs the lean line's measurements; throws std::runtime_error when one cannot be taken.
void LeanFigures(const Paths& paths, std::vector<LeanRow>& rows);

}  // namespace bench
