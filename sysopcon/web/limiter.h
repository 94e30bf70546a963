#pragma once
// The web front's share of the console's descriptors. Connections that have shown no
// session yet are held to a total well below the descriptor limit and to a share of it
// per address; one more evicts the oldest such connection (of its address when that is
// full), so a flood of idle or half-sent connections keeps the newest and never the
// descriptors. A failed accept for want of descriptors pauses, growing, instead of
// trying again at once. State: the connections counted, in the order they came.

#include <string>

// Where the caps stand for a descriptor limit.
struct LimiterCaps {
  int total = 0;
  int perAddress = 0;
};

// Raises the soft descriptor limit to the hard one; returns the soft limit then.
long LimiterRaiseDescriptors();
// The caps for `descriptorLimit`: a quarter of it in all (16 to 1024), an eighth of
// that per address (at least 4).
LimiterCaps LimiterCapsFor(long descriptorLimit);
// Forgets every connection and takes `caps`.
void LimiterStart(LimiterCaps caps);
// Counts connection `id` (growing with each connection) from `address`; `shared` (a
// proxy's connections) counts in the total only. Returns the connection to drop to
// make room, 0 when none.
int LimiterAdmit(int id, const std::string& address, bool shared);
// Stops counting `id` (it showed a session, or ended); no harm when it is not counted.
void LimiterRelease(int id);
// How many are counted.
int LimiterCount();
// The pause after the `failures`-th failed accept in a row: 50 ms, doubling up to 1 s.
int LimiterAcceptPauseMs(int failures);
