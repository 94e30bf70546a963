/*
 * Counts open connections and picks the one to give up when a new one exceeds a cap. It closes
 * nothing itself: LimiterAdmit returns the id it has stopped counting, or 0. Ids must be nonzero
 * and rise with time, because the lowest is taken for the oldest.
 */
#include "sysopcon/web/limiter.h"

#include <sys/resource.h>

#include <algorithm>
#include <map>

namespace {

struct Counted {
  std::string address;
  bool shared = false;
};

struct State {
  LimiterCaps caps;
  std::map<int, Counted> counted;  // by id: the oldest first
  // Holds the number of unshared entries in `counted` for each address; both tables change
  // together.
  std::map<std::string, int> perAddress;
};
State state;

// The oldest counted connection of `address`, or of all when `address` is null.
int Oldest(const std::string* address) {
  for (const auto& [id, counted] : state.counted) {
    if (address == nullptr || (!counted.shared && counted.address == *address)) return id;
  }
  return 0;
}

}  // namespace

long LimiterRaiseDescriptors() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  // No limit becomes 1048576, a number that LimiterCapsFor can divide and clamp.
  return limit.rlim_cur == RLIM_INFINITY ? 1L << 20 : static_cast<long>(limit.rlim_cur);
}

LimiterCaps LimiterCapsFor(long descriptorLimit) {
  LimiterCaps caps;
  // 1024 descriptors give 256 connections, 32 per address; 40 give the floors, 16 and 4.
  caps.total = static_cast<int>(std::clamp(descriptorLimit / 4, 16L, 1024L));
  caps.perAddress = std::max(4, caps.total / 8);
  return caps;
}

void LimiterStart(LimiterCaps caps) {
  state = State{};
  state.caps = caps;
}

int LimiterAdmit(int id, const std::string& address, bool shared) {
  int drop = 0;
  // Shared connections count only towards the total. Dropping one of the same address frees a
  // place in the total too, so one drop is enough.
  if (!shared && state.perAddress[address] >= state.caps.perAddress) {
    drop = Oldest(&address);
  } else if (static_cast<int>(state.counted.size()) >= state.caps.total) {
    drop = Oldest(nullptr);
  }
  LimiterRelease(drop);
  state.counted[id] = {address, shared};
  if (!shared) ++state.perAddress[address];
  return drop;
}

void LimiterRelease(int id) {
  const auto found = state.counted.find(id);
  // Makes releasing 0, or an id already dropped, harmless to the counts.
  if (found == state.counted.end()) return;
  if (!found->second.shared) {
    const auto count = state.perAddress.find(found->second.address);
    if (--count->second == 0) state.perAddress.erase(count);
  }
  state.counted.erase(found);
}

int LimiterCount() { return static_cast<int>(state.counted.size()); }

// Doubles from 50 ms: 50, 100, 200, 400, 800, then 1000. The capped shift keeps a long run of
// failures from overflowing.
int LimiterAcceptPauseMs(int failures) { return std::min(1000, 50 << std::min(std::max(failures - 1, 0), 5)); }
