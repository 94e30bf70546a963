// The paste's part of the benchmark: 100 KB of lines sent at once by a TCP caller into
// the chat, the echo taken in as it comes. Untraced runs give the time until quiet, the
// CPU and the segments; a run under strace gives the counts of writes and reads.

#include "bench/bench_paste.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPasteBytes = 100 * 1024;
constexpr auto kStartTimeout = 10000ms;
constexpr auto kQuiet = 300ms;
constexpr long long kFewMore = 8;  // writes beyond the reads that the goal allows

void Require(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error("paste: " + what);
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Paste() {
  std::string paste;
  while (paste.size() < kPasteBytes) {
    for (int i = 0; i < 69 && paste.size() < kPasteBytes - 1; ++i) paste += static_cast<char>('a' + i % 26);
    paste += '\r';
  }
  return paste;
}

struct Run {
  double quietSeconds = 0;  // from the paste's first byte to the echo's last
  double cpuSeconds = 0;
  long long segments = -1;  // TCP segments with data that reached the caller
  std::map<std::string, long long> calls;  // by name, when traced
};

Run PasteOnce(const Paths& paths, bool gathered, bool traced) {
  std::vector<std::string> env;
  if (!gathered) env.push_back("DOOR_LINE_UNGATHERED=1");
  DoorRun run(paths, {{"-s"}, "chatdoor", LineKind::TelnetTcp, false, 0}, "", env);
  Require(run.WaitCaller([](const std::string& got) { return got.find(kHandle) != std::string::npos; },
                         kStartTimeout),
          "the chat screen did not arrive");
  Require(run.WaitQuiet(300ms, kStartTimeout), "the door did not come to rest");
  const std::string paste = Paste();
  Run result;
  tcp_info before{};
  socklen_t length = sizeof before;
  getsockopt(run.CallerFd(), IPPROTO_TCP, TCP_INFO, &before, &length);
  const long long cpu0 = RunNanoseconds(run.Pid());
  const auto work = [&] {
    const auto start = Clock::now();
    auto last = start;
    run.Send(paste);
    for (auto quietFrom = Clock::now(); Clock::now() - quietFrom < kQuiet;) {
      if (run.Pump(10)) last = quietFrom = Clock::now();
      Require(Clock::now() - start < 300s, "the door did not come to rest after the paste");
    }
    result.quietSeconds = std::chrono::duration<double>(last - start).count();
  };
  if (traced) {
    result.calls = CountSystemCallsByName(run.Pid(), work);
    Require(!result.calls.empty(), "strace could not count the door's system calls");
  } else {
    work();
  }
  result.cpuSeconds = static_cast<double>(RunNanoseconds(run.Pid()) - cpu0) / 1e9;
  tcp_info after{};
  length = sizeof after;
  if (getsockopt(run.CallerFd(), IPPROTO_TCP, TCP_INFO, &after, &length) == 0) {
    result.segments = static_cast<long long>(after.tcpi_data_segs_in) - before.tcpi_data_segs_in;
  }
  run.End();
  return result;
}

long long Calls(const Run& run, const char* name) {
  const auto found = run.calls.find(name);
  return found == run.calls.end() ? 0 : found->second;
}

}  // namespace

void PasteFigures(const Paths& paths, std::vector<PasteRow>& rows) {
  // The better of three untimed runs each way: the machine's other load weighs less.
  Run gathered;
  Run ungathered;
  for (int round = 0; round < 3; ++round) {
    const Run a = PasteOnce(paths, true, false);
    const Run b = PasteOnce(paths, false, false);
    if (round == 0 || a.quietSeconds < gathered.quietSeconds) gathered = a;
    if (round == 0 || b.quietSeconds < ungathered.quietSeconds) ungathered = b;
  }
  const Run traced = PasteOnce(paths, true, true);
  const Run tracedBefore = PasteOnce(paths, false, true);
  // The line is a TCP socket: the door writes to it with sendto, to the sysop's
  // pseudo-terminal with write, and reads it with recvfrom.
  const long long lineWrites = Calls(traced, "sendto");
  const long long lineReads = Calls(traced, "recvfrom");
  rows.push_back({"paste 100 KB: writes to the line", std::to_string(lineWrites),
                  "<= reads + " + std::to_string(kFewMore), lineWrites <= lineReads + kFewMore,
                  std::to_string(lineReads) + " reads, " + std::to_string(Calls(traced, "write")) +
                      " writes to the sysop's terminal, " + std::to_string(Calls(traced, "total")) +
                      " system calls; ungathered " + std::to_string(Calls(tracedBefore, "sendto")) + " and " +
                      std::to_string(Calls(tracedBefore, "write")) + " writes, " +
                      std::to_string(Calls(tracedBefore, "total")) + " calls (under strace)"});
  rows.push_back({"paste 100 KB: TCP segments to the caller", std::to_string(gathered.segments), "(shown)", true,
                  "ungathered " + std::to_string(ungathered.segments)});
  rows.push_back({"paste 100 KB: time until quiet", Format("%.3f s", gathered.quietSeconds),
                  "<= 1/5 ungathered", gathered.quietSeconds * 5 <= ungathered.quietSeconds,
                  Format("ungathered %.3f s", ungathered.quietSeconds) + ", best of 3"});
  rows.push_back({"paste 100 KB: CPU", Format("%.3f s", gathered.cpuSeconds), "<= 1/5 ungathered",
                  gathered.cpuSeconds * 5 <= ungathered.cpuSeconds,
                  Format("ungathered %.3f s", ungathered.cpuSeconds) + ", the runs above"});
}

}  // namespace bench
