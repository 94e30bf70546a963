// chatdoor_bench: measures the built door on loopback: its idle CPU in three waits, the
// caller's key-to-echo latency in the chat, and the writes it makes to the line for a
// screen and per key. Prints a table of figures against their goals; exits 0 whatever
// the figures, 1 when a measurement could not be taken.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_door.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kIdleWindow = 3000ms;
constexpr int kLatencyKeys = 1000;
constexpr int kCountedKeys = 200;
constexpr std::size_t kScreenSize = 4096;
constexpr auto kStartTimeout = 10000ms;
constexpr auto kEchoTimeout = 2000ms;

struct Row {
  std::string figure;
  std::string value;
  std::string goal;
  bool pass;
  std::string detail;
};

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void Require(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error(what);
}

bench::Paths DefaultPaths() {
  return {BuiltProgram("chatdoor"), BuiltProgram("make_board"), std::string(DOOR_SOURCE_DIR) + "/sample/door"};
}

bool HasHandle(const std::string& received) { return received.find(bench::kHandle) != std::string::npos; }

// The last bytes of a sample screen file: they have arrived when the whole screen has.
std::string ScreenEnd(const std::string& name) {
  std::ifstream in(std::string(DOOR_SOURCE_DIR) + "/sample/door/" + name, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  const std::string bytes = all.str();
  Require(bytes.size() >= 24, "sample screen " + name + " missing");
  return bytes.substr(bytes.size() - 24);
}

// Lets the door sit in the wait that `ready` and a quiet line mark, and measures its
// CPU time over the window as a percentage of one core.
Row IdleCpu(const std::string& figure, const bench::DoorSetup& setup,
            const std::function<bool(const std::string&)>& ready) {
  bench::DoorRun run(DefaultPaths(), setup);
  Require(run.WaitCaller(ready, kStartTimeout), figure + ": the door's screen did not arrive");
  Require(run.WaitQuiet(500ms, kStartTimeout), figure + ": the door did not come to rest");

  const int pid = run.Pid();
  const long long ticks0 = bench::CpuTicks(pid);
  const long long run0 = bench::RunNanoseconds(pid);
  const long long switches0 = bench::ContextSwitches(pid);
  const auto start = Clock::now();
  while (Clock::now() - start < kIdleWindow) run.Pump(50);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const long long ticks1 = bench::CpuTicks(pid);
  const long long run1 = bench::RunNanoseconds(pid);
  const long long switches1 = bench::ContextSwitches(pid);
  Require(ticks0 >= 0 && ticks1 >= 0, figure + ": /proc/" + std::to_string(pid) + "/stat unreadable");

  const double percent = 100.0 * static_cast<double>(ticks1 - ticks0) / static_cast<double>(sysconf(_SC_CLK_TCK)) / wall;
  std::string detail = Format("%.0f wake-ups/s", static_cast<double>(switches1 - switches0) / wall);
  if (run0 >= 0 && run1 >= 0) detail += Format(", run time %.3f %%", 100.0 * static_cast<double>(run1 - run0) / 1e9 / wall);
  const int code = run.End();
  if (code != 0) detail += ", ended with " + std::to_string(code);
  return {figure, Format("%.2f %%", percent), "< 1 %", percent < 1.0, detail};
}

// Sends `key` from the caller and waits for the door's pane write of it: a cursor
// sequence ending in 'H' followed by the character. Returns the time taken.
std::chrono::nanoseconds EchoOnce(bench::DoorRun& run, char key) {
  while (run.Pump(0)) {
  }
  const std::size_t mark = run.Received().size();
  const std::string echo = std::string("H") + key;
  const auto sent = Clock::now();
  run.Send(std::string(1, key));
  while (run.Received().find(echo, mark) == std::string::npos) {
    Require(Clock::now() - sent < kEchoTimeout, "no echo of a caller's key within 2 s");
    run.Pump(static_cast<int>(kEchoTimeout.count()));
  }
  return Clock::now() - sent;
}

// The caller's letters, a to z over and over: no colour, line or end key among them.
char KeyNumber(int i) { return static_cast<char>('a' + i % 26); }

void Latency(std::vector<Row>& rows) {
  bench::DoorRun run(DefaultPaths(), {{"-s"}, bench::LineKind::TelnetStream, false, 0});
  Require(run.WaitCaller(HasHandle, kStartTimeout), "latency: the chat screen did not arrive");
  Require(run.WaitQuiet(300ms, kStartTimeout), "latency: the door did not come to rest");
  std::vector<double> ms;
  for (int i = 0; i < kLatencyKeys; ++i) {
    ms.push_back(std::chrono::duration<double, std::milli>(EchoOnce(run, KeyNumber(i))).count());
  }
  run.End();
  std::sort(ms.begin(), ms.end());
  const double median = (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
  const double p99 = ms[static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(ms.size()))) - 1];
  const std::string detail = Format("min %.3f ms", ms.front()) + Format(", max %.3f ms", ms.back()) +
                             ", " + std::to_string(kLatencyKeys) + " keys, telnet";
  rows.push_back({"key to echo, median", Format("%.3f ms", median), "< 0.2 ms", median < 0.2, detail});
  rows.push_back({"key to echo, p99", Format("%.3f ms", p99), "< 1 ms", p99 < 1.0, ""});
}

void LineWrites(std::vector<Row>& rows) {
  bench::DoorRun run(DefaultPaths(), {{"-s"}, bench::LineKind::RawRecords, false, kScreenSize});
  Require(run.WaitCaller(HasHandle, kStartTimeout), "writes: the chat screen did not arrive");
  Require(run.WaitQuiet(300ms, kStartTimeout), "writes: the door did not come to rest");
  const std::size_t screenWrites = run.Records();
  const std::size_t screenBytes = run.Received().size();
  for (int i = 0; i < kCountedKeys; ++i) EchoOnce(run, KeyNumber(i));
  Require(run.WaitQuiet(100ms, kStartTimeout), "writes: the door did not come to rest after the keys");
  const double perKey = static_cast<double>(run.Records() - screenWrites) / kCountedKeys;
  run.End();
  rows.push_back({"line writes, 4 KB chat screen", std::to_string(screenWrites), "<= 8", screenWrites <= 8,
                  std::to_string(screenBytes) + " bytes, CHAT.ANS of " + std::to_string(kScreenSize)});
  rows.push_back({"line writes per key", Format("%.2f", perKey), "<= 1", perKey <= 1.0,
                  std::to_string(kCountedKeys) + " keys, scrolls included"});
}

void Print(const std::vector<Row>& rows) {
  std::printf("\n%-36s %-10s %-9s %-6s %s\n", "figure", "value", "goal", "result", "detail");
  for (const Row& row : rows) {
    std::printf("%-36s %-10s %-9s %-6s %s\n", row.figure.c_str(), row.value.c_str(), row.goal.c_str(),
                row.pass ? "PASS" : "MISS", row.detail.c_str());
  }
}

}  // namespace

int main() {
  try {
    std::vector<Row> rows;
    std::fprintf(stderr, "measuring idle CPU (3 waits of %d s) ...\n", static_cast<int>(kIdleWindow.count() / 1000));
    rows.push_back(IdleCpu("idle CPU, chat (-s)", {{"-s"}, bench::LineKind::TelnetStream, false, 0}, HasHandle));
    // The reason entry waits right after its screen.
    const std::string pageEnd = ScreenEnd("TOVAK.ANS");
    rows.push_back(IdleCpu("idle CPU, reason entry", {{}, bench::LineKind::TelnetStream, false, 0},
                           [&](const std::string& got) { return got.find(pageEnd) != std::string::npos; }));
    const std::string noTimeEnd = ScreenEnd("notime.ans");
    rows.push_back(IdleCpu("idle CPU, no-chat-time key wait", {{}, bench::LineKind::TelnetStream, true, 0},
                           [&](const std::string& got) { return got.find(noTimeEnd) != std::string::npos; }));
    std::fprintf(stderr, "measuring key to echo (%d keys) ...\n", kLatencyKeys);
    Latency(rows);
    std::fprintf(stderr, "counting line writes ...\n");
    LineWrites(rows);
    Print(rows);
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "chatdoor_bench: %s\n", failure.what());
    return 1;
  }
}
