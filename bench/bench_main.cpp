// chatdoor_bench: measures the built door on loopback: its wake-ups while it waits for
// input (10 s windows in each wait), its CPU with 1, 10 and 100 doors idle at once, the
// sysop console's wake-ups with 20 idle doors attached, the system calls per echoed
// key, and key-to-echo latency for the caller (socket pair and TCP) and the sysop
// (pseudo-terminal), at a typing pace and back to back, each against a minimal echo
// program measured in the same run. Prints a table of figures against
// their goals; exits 0 whatever the figures, 1 when a measurement could not be taken.

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_console.h"
#include "bench/bench_web.h"
#include "bench/bench_door.h"
#include "bench/bench_lean.h"
#include "bench/bench_paste.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kIdleWindow = 10000ms;
constexpr int kBackToBackKeys = 1000;
constexpr int kPacedKeys = 100;
constexpr auto kPace = 100ms;
constexpr int kCountedKeys = 500;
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
  return {BuiltProgram("chatdoor"), BuiltProgram("timeedit"), BuiltProgram("make_board"),
          std::string(DOOR_SOURCE_DIR) + "/sample/door", ECHO_FLOOR};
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

std::function<bool(const std::string&)> Shows(const std::string& name) {
  const std::string end = ScreenEnd(name);
  return [end](const std::string& got) { return got.find(end) != std::string::npos; };
}

// ---------------------------------------------------------------- waiting

struct Idle {
  long long wakeUps = 0;  // voluntary context switches: each sleep in a wait
  double cpuPercent = 0;  // of one core, from the scheduler's run time
  double seconds = 0;
};

// The door's wake-ups and CPU over one window, while the benchmark takes in whatever
// arrives (so that the door never waits on its output).
Idle MeasureIdle(bench::DoorRun& run) {
  const int pid = run.Pid();
  const long long switches0 = bench::Sleeps(pid);
  const long long run0 = bench::RunNanoseconds(pid);
  const auto start = Clock::now();
  while (Clock::now() - start < kIdleWindow) run.Pump(50);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const long long switches1 = bench::Sleeps(pid);
  const long long run1 = bench::RunNanoseconds(pid);
  Require(switches0 >= 0 && switches1 >= 0 && run0 >= 0 && run1 >= 0,
          "/proc/" + std::to_string(pid) + " unreadable");
  return {switches1 - switches0, 100.0 * static_cast<double>(run1 - run0) / 1e9 / seconds, seconds};
}

// A wait that only input ends: at most one wake-up in the window.
Row SleepRow(const std::string& figure, const Idle& idle) {
  return {figure, std::to_string(idle.wakeUps) + " in " + Format("%.0f s", idle.seconds), "<= 1 in 10 s",
          idle.wakeUps <= 1, Format("%.2f wake-ups/s", static_cast<double>(idle.wakeUps) / idle.seconds) +
                                 Format(", CPU %.4f %%", idle.cpuPercent)};
}

void Ready(bench::DoorRun& run, const std::function<bool(const std::string&)>& ready, const std::string& what) {
  Require(run.WaitCaller(ready, kStartTimeout), what + ": the screen did not arrive");
  Require(run.WaitQuiet(500ms, kStartTimeout), what + ": the door did not come to rest");
}

// Sends `key` from the caller (`sysop`: types it at the sysop's keyboard) and waits
// for the door's pane write of it on that side: a cursor sequence ending in 'H'
// followed by the character. Returns the time taken. The same echo on the other side
// is waited for afterwards, outside the time: the next key finds the door done with
// this one, as a typist's next key does.
std::chrono::nanoseconds DoorEcho(bench::DoorRun& run, bool sysop, char key) {
  while (run.Pump(0)) {
  }
  const std::string& seen = sysop ? run.SysopOutput() : run.Received();
  const std::string& other = sysop ? run.Received() : run.SysopOutput();
  const std::size_t mark = seen.size();
  const std::size_t otherMark = other.size();
  const std::string echo = std::string("H") + key;
  const auto sent = Clock::now();
  if (sysop) {
    run.Type(std::string(1, key));
  } else {
    run.Send(std::string(1, key));
  }
  while (seen.find(echo, mark) == std::string::npos) {
    Require(Clock::now() - sent < kEchoTimeout, "no echo of a key within 2 s");
    run.PumpOne(sysop, static_cast<int>(kEchoTimeout.count()));
  }
  const auto echoed = Clock::now();
  while (other.find(echo, otherMark) == std::string::npos) {
    Require(Clock::now() - sent < kEchoTimeout, "no echo of a key on the other side within 2 s");
    run.PumpOne(!sysop, static_cast<int>(kEchoTimeout.count()));
  }
  return echoed - sent;
}

std::chrono::nanoseconds CallerEcho(bench::DoorRun& run, char key) { return DoorEcho(run, false, key); }

std::chrono::nanoseconds FloorEcho(bench::FloorRun& floor, char key) {
  const std::size_t mark = floor.Received().size();
  const auto sent = Clock::now();
  floor.Send(key);
  while (floor.Received().find(key, mark) == std::string::npos) {
    Require(Clock::now() - sent < kEchoTimeout, "no echo from echo_floor within 2 s");
    floor.Pump(static_cast<int>(kEchoTimeout.count()));
  }
  return Clock::now() - sent;
}

// The caller's letters, a to z over and over: no colour, line or end key among them.
char KeyNumber(int i) { return static_cast<char>('a' + i % 26); }

void WaitFigures(std::vector<Row>& rows) {
  const bench::Paths paths = DefaultPaths();
  {
    bench::DoorRun run(paths, {{"-s"}, "chatdoor", bench::LineKind::TelnetStream, false, 0});
    Ready(run, HasHandle, "chat");
    rows.push_back(SleepRow("wake-ups, chat before a key", MeasureIdle(run)));
    CallerEcho(run, 'a');
    Require(run.WaitQuiet(300ms, kStartTimeout), "chat: no rest after the caller's key");
    rows.push_back(SleepRow("wake-ups, chat after a caller key", MeasureIdle(run)));
    DoorEcho(run, true, 'b');
    Require(run.WaitQuiet(300ms, kStartTimeout), "chat: no rest after the sysop's key");
    rows.push_back(SleepRow("wake-ups, chat after a sysop key", MeasureIdle(run)));
    run.End();
  }
  {
    bench::DoorRun run(paths, {{}, "chatdoor", bench::LineKind::TelnetStream, false, 0});
    Ready(run, Shows("TOVAK.ANS"), "reason entry");
    rows.push_back(SleepRow("wake-ups, reason entry", MeasureIdle(run)));
    // The page: the flashed texts first, then the 100 ms ticks of the bar and spinner.
    run.Send("Hilfe\r");
    const auto flashes = Clock::now();
    while (Clock::now() - flashes < 1500ms) run.Pump(50);
    const Idle paging = MeasureIdle(run);
    const double perSecond = static_cast<double>(paging.wakeUps) / paging.seconds;
    rows.push_back({"wake-ups/s, paging wait", Format("%.1f", perSecond), "<= 12", perSecond <= 12.0,
                    Format("CPU %.4f %%", paging.cpuPercent)});
    run.Type("\x1b");  // the sysop declines: the not-available screen
    Ready(run, Shows("notavail.ans"), "not-available screen");
    rows.push_back(SleepRow("wake-ups, not-available key wait", MeasureIdle(run)));
    run.End();
  }
  {
    bench::DoorRun run(paths, {{}, "chatdoor", bench::LineKind::TelnetStream, true, 0});
    Ready(run, Shows("notime.ans"), "no-chat-time screen");
    rows.push_back(SleepRow("wake-ups, no-chat-time key wait", MeasureIdle(run)));
    run.End();
  }
  {
    bench::DoorRun run(paths, {{}, "timeedit", bench::LineKind::None, false, 0});
    Require(run.WaitQuiet(1000ms, kStartTimeout), "time editor: no rest after its screen");
    Require(!run.SysopOutput().empty(), "time editor: no screen");
    rows.push_back(SleepRow("wake-ups, time editor", MeasureIdle(run)));
    run.End();
  }
}

// Many doors idle in the chat at once: their CPU time together over the window.
void ManyDoors(std::vector<Row>& rows) {
  const bench::Paths paths = DefaultPaths();
  for (const int count : {1, 10, 100}) {
    std::vector<std::unique_ptr<bench::DoorRun>> doors;
    for (int i = 0; i < count; ++i) {
      doors.push_back(std::make_unique<bench::DoorRun>(
          paths, bench::DoorSetup{{"-s"}, "chatdoor", bench::LineKind::TelnetStream, false, 0}));
      Ready(*doors.back(), HasHandle, std::to_string(count) + " doors");
    }
    long long before = 0;
    for (auto& door : doors) before += bench::RunNanoseconds(door->Pid());
    const auto start = Clock::now();
    std::this_thread::sleep_for(kIdleWindow);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    long long after = 0;
    for (auto& door : doors) after += bench::RunNanoseconds(door->Pid());
    const double percent = 100.0 * static_cast<double>(after - before) / 1e9 / seconds;
    for (auto& door : doors) {
      door->Pump(0);
      door->End();
    }
    rows.push_back({std::to_string(count) + (count == 1 ? " door" : " doors") + " idle in chat, CPU",
                    Format("%.4f %%", percent), "< 0.1 %", percent < 0.1,
                    Format("of one core over %.0f s, all doors together", seconds)});
  }
}

// The sysop console with 20 doors attached that do nothing: no wake-up of its own.
void ConsoleIdle(std::vector<Row>& rows) {
  const bench::ConsoleIdle idle = bench::MeasureConsoleIdle(BuiltProgram("sysopcon"), 20, 3000);
  rows.push_back({"sysopcon, 20 idle doors, wake-ups", std::to_string(idle.wakeUps), "0", idle.wakeUps == 0,
                  Format("over %.0f s, the overview shown", idle.seconds)});
}

// The console's web front: nothing while no browser is there, a keep-alive per 30 s for
// a browser on the idle overview, a browser's key at the door within 5 ms.
void Web(std::vector<Row>& rows) {
  const bench::WebFigures web = bench::MeasureWeb(BuiltProgram("sysopcon"));
  rows.push_back({"sysopcon --web, 20 idle doors, no browser, wake-ups", std::to_string(web.idleWakeUps), "0",
                  web.idleWakeUps == 0, Format("over %.0f s, every thread", web.idleSeconds)});
  const bool keepAlive = web.watchMessages == 0 && (web.watchPings <= web.browsers || web.pingGapMs >= 29500);
  rows.push_back({std::to_string(web.browsers) + " browsers on the idle overview, keep-alives",
                  std::to_string(web.watchPings), "<= 1 each per 30 s", keepAlive,
                  (web.pingGapMs >= 0 ? Format("%.1f s apart, ", static_cast<double>(web.pingGapMs) / 1000.0) : std::string()) +
                      std::to_string(web.watchMessages) + " other messages, " + std::to_string(web.watchWakeUps) +
                      " wake-ups" + Format(" over %.0f s", web.watchSeconds)});
  rows.push_back({"a browser's key to the door, median", Format("%.3f ms", web.keyMedianMs), "< 5 ms",
                  web.keyMedianMs < 5.0,
                  std::to_string(web.keys) + " keys on loopback, WebSocket to the door's socket" +
                      Format(", p99 %.3f ms", web.keyP99Ms)});
  const double ratio = web.keyMedianMs / web.terminalKeyMedianMs;
  rows.push_back({"a browser's key against the terminal's, median", Format("%.2fx", ratio), "<= 1.2x", ratio <= 1.2,
                  Format("terminal %.3f ms", web.terminalKeyMedianMs) + Format(", p99 %.3f ms", web.terminalKeyP99Ms) +
                      ", pseudo-terminal to the door's socket"});
  rows.push_back({std::to_string(web.chatDoors) + " doors chatting, 3 browsers, CPU", Format("%.1f %%", web.chatCpuPercent),
                  "< 10 %", web.chatCpuPercent < 10.0,
                  std::to_string(web.chatFrames) + Format(" screen frames over %.0f s, 2 browsers typing, 1 watching; ",
                                                            web.chatSeconds) +
                      std::to_string(web.chatRssKiB / 1024) + " MiB resident"});
}

void SystemCalls(std::vector<Row>& rows) {
  bench::DoorRun run(DefaultPaths(), {{"-s"}, "chatdoor", bench::LineKind::TelnetStream, false, 0});
  Ready(run, HasHandle, "system calls");
  const long long calls = bench::CountSystemCalls(run.Pid(), [&] {
    for (int i = 0; i < kCountedKeys; ++i) CallerEcho(run, KeyNumber(i));
    // The door goes back to its wait after the last echo.
    std::this_thread::sleep_for(100ms);
  });
  run.End();
  Require(calls >= 0, "strace could not count the door's system calls");
  const double perKey = static_cast<double>(calls) / kCountedKeys;
  rows.push_back({"system calls per echoed caller key", Format("%.2f", perKey), "<= 4", perKey <= 4.0,
                  std::to_string(kCountedKeys) + " keys, scrolls included, strace -c"});
}

// ---------------------------------------------------------------- latency

struct Stats {
  double median = 0;
  double p99 = 0;
  double max = 0;
};

Stats Summarise(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const double median = (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
  const double p99 = ms[static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(ms.size()))) - 1];
  return {median, p99, ms.back()};
}

// `keys` echoes from the door and as many from the floor, back to back or one every
// kPace, in kRounds rounds that take turns, so that both meet the same load on the
// machine. Returns the door's figures and the floor's.
constexpr int kRounds = 5;

std::pair<Stats, Stats> Echoes(const std::function<std::chrono::nanoseconds(char)>& door,
                               const std::function<std::chrono::nanoseconds(char)>& floor, int keys, bool paced) {
  std::vector<double> doorMs;
  std::vector<double> floorMs;
  auto next = Clock::now();
  for (int round = 0; round < kRounds; ++round) {
    for (auto* side : {&door, &floor}) {
      std::vector<double>& ms = side == &door ? doorMs : floorMs;
      for (int i = 0; i < keys / kRounds; ++i) {
        if (paced) {
          next += kPace;
          std::this_thread::sleep_until(next);
        }
        ms.push_back(std::chrono::duration<double, std::milli>((*side)(KeyNumber(i))).count());
      }
    }
  }
  return {Summarise(doorMs), Summarise(floorMs)};
}

Row LatencyRow(const std::string& figure, const Stats& door, const Stats& floor, int keys) {
  const double ratio = door.median / floor.median;
  const bool pass = ratio <= 1.5 && door.p99 < 0.5 && door.max < 5.0;
  return {figure, Format("%.2fx", ratio), "<=1.5x, p99<0.5, max<5 ms", pass,
          Format("median %.3f ms", door.median) + Format(" (floor %.3f)", floor.median) +
              Format(", p99 %.3f", door.p99) + Format(" (%.3f)", floor.p99) + Format(", max %.3f ms", door.max) +
              Format(" (%.3f), ", floor.max) + std::to_string(keys) + " keys"};
}

// The latency runs at a real-time priority when the system allows it (the door and the
// echo program inherit it), the benchmark on one CPU and the program it measures on
// another: the machine's other load and where the scheduler happens to place each
// process do not decide the figures, and the caller's side never waits for the CPU
// that the door works on.
struct Placement {
  int own = -1;    // the benchmark's CPU
  int other = -1;  // the measured program's
};

Placement Place() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  Placement placement;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return placement;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    if (placement.own < 0) {
      placement.own = cpu;
    } else {
      placement.other = cpu;
      break;
    }
  }
  return placement;
}

void PinTo(int pid, int cpu) {
  if (cpu < 0) return;
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  CPU_SET(cpu, &cpus);
  sched_setaffinity(pid, sizeof cpus, &cpus);
}

bool RealTime(bool on) {
  sched_param priority{};
  priority.sched_priority = on ? 10 : 0;
  return sched_setscheduler(0, on ? SCHED_FIFO : SCHED_OTHER, &priority) == 0;
}

void Latency(std::vector<Row>& rows) {
  const bench::Paths paths = DefaultPaths();
  cpu_set_t before;
  const bool restore = sched_getaffinity(0, sizeof before, &before) == 0;
  const Placement placement = Place();
  PinTo(0, placement.own);
  const bool realTime = RealTime(true);
  struct Kind {
    const char* name;
    bench::LineKind line;  // None: the sysop's keys on the pseudo-terminal
  };
  const Kind kinds[] = {{"caller, socket pair", bench::LineKind::TelnetStream},
                        {"caller, TCP", bench::LineKind::TelnetTcp},
                        {"sysop, pty", bench::LineKind::None}};
  for (const Kind& kind : kinds) {
    const bool sysop = kind.line == bench::LineKind::None;
    bench::DoorRun run(paths, {{"-s"}, "chatdoor", sysop ? bench::LineKind::TelnetStream : kind.line, false, 0});
    Ready(run, HasHandle, kind.name);
    bench::FloorRun floor(paths, kind.line);
    PinTo(run.Pid(), placement.other);
    PinTo(floor.Pid(), placement.other);
    const auto door = [&](char key) { return DoorEcho(run, sysop, key); };
    const auto least = [&](char key) { return FloorEcho(floor, key); };
    for (const bool paced : {true, false}) {
      const int keys = paced ? kPacedKeys : kBackToBackKeys;
      const auto [doorStats, floorStats] = Echoes(door, least, keys, paced);
      rows.push_back(LatencyRow(std::string("key to echo, ") + kind.name + (paced ? ", a key/100 ms" : ", back to back"),
                                doorStats, floorStats, keys));
      rows.back().detail += realTime ? ", real-time priority" : ", normal priority";
    }
    run.End();
  }
  if (realTime) RealTime(false);
  if (restore) sched_setaffinity(0, sizeof before, &before);
}

void LineWrites(std::vector<Row>& rows) {
  bench::DoorRun run(DefaultPaths(), {{"-s"}, "chatdoor", bench::LineKind::RawRecords, false, kScreenSize});
  Ready(run, HasHandle, "writes");
  const std::size_t screenWrites = run.Records();
  const std::size_t screenBytes = run.Received().size();
  for (int i = 0; i < kCountedKeys; ++i) CallerEcho(run, KeyNumber(i));
  Require(run.WaitQuiet(100ms, kStartTimeout), "writes: the door did not come to rest after the keys");
  const double perKey = static_cast<double>(run.Records() - screenWrites) / kCountedKeys;
  run.End();
  rows.push_back({"line writes, 4 KB chat screen", std::to_string(screenWrites), "1", screenWrites == 1,
                  std::to_string(screenBytes) + " bytes, CHAT.ANS of " + std::to_string(kScreenSize)});
  rows.push_back({"line writes per key", Format("%.2f", perKey), "<= 1", perKey <= 1.0,
                  std::to_string(kCountedKeys) + " keys, scrolls included"});
}

void LeanLine(std::vector<Row>& rows) {
  std::vector<bench::LeanRow> lean;
  bench::LeanFigures(DefaultPaths(), lean);
  for (const bench::LeanRow& row : lean) rows.push_back({row.figure, row.value, row.goal, row.pass, row.detail});
}

void PasteLine(std::vector<Row>& rows) {
  std::vector<bench::PasteRow> paste;
  bench::PasteFigures(DefaultPaths(), paste);
  for (const bench::PasteRow& row : paste) rows.push_back({row.figure, row.value, row.goal, row.pass, row.detail});
}

void Print(const std::vector<Row>& rows) {
  std::printf("\n%-46s %-10s %-26s %-6s %s\n", "figure", "value", "goal", "result", "detail");
  for (const Row& row : rows) {
    std::printf("%-46s %-10s %-26s %-6s %s\n", row.figure.c_str(), row.value.c_str(), row.goal.c_str(),
                row.pass ? "PASS" : "MISS", row.detail.c_str());
  }
}

}  // namespace

// With no arguments every part runs; otherwise only the parts named (waits, doors,
// console, calls, latency, writes, paste, lean).
int main(int argc, char** argv) {
  struct Part {
    const char* name;
    const char* note;
    void (*measure)(std::vector<Row>&);
  };
  const Part parts[] = {
      {"waits", "the waits (8 windows of 10 s)", WaitFigures},
      {"doors", "1, 10 and 100 idle doors", ManyDoors},
      {"console", "the sysop console with 20 idle doors", ConsoleIdle},
      {"web", "the console's web front: idle, three browsers watching, keys, 64 doors chatting", Web},
      {"calls", "system calls per key", SystemCalls},
      {"latency", "key to echo", Latency},
      {"writes", "line writes", LineWrites},
      {"paste", "a 100 KB paste, gathered and not", PasteLine},
      {"lean", "the lean line against the full stream", LeanLine},
  };
  try {
    std::vector<Row> rows;
    for (const Part& part : parts) {
      bool wanted = argc < 2;
      for (int i = 1; i < argc; ++i) wanted = wanted || std::string(argv[i]) == part.name;
      if (!wanted) continue;
      std::fprintf(stderr, "measuring %s ...\n", part.note);
      part.measure(rows);
    }
    Print(rows);
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "chatdoor_bench: %s\n", failure.what());
    return 1;
  }
}
