#pragma once
// A 100 KB paste from a TCP caller for the benchmark: the door's writes to the line and
// to the sysop's terminal, the reads from the line, the TCP segments to the caller, the
// time until the door is quiet and its CPU, with the output gathered until the door
// waits and, for comparison in the same run, handed on at every status question.

#include <string>
#include <vector>

#include "bench/bench_door.h"

namespace bench {

struct PasteRow {
  std::string figure;
  std::string value;
  std::string goal;
  bool pass;
  std::string detail;
};

// Runs the paste's measurements; throws std::runtime_error when one cannot be taken.
void PasteFigures(const Paths& paths, std::vector<PasteRow>& rows);

}  // namespace bench
