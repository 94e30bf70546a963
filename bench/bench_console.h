#pragma once
// The sysop console's part of the benchmark: sysopcon with many idle doors attached,
// each a socket that speaks the console protocol as a door does (greeting, process id
// and node, the caller) and then says nothing. The console's wake-ups come from /proc
// like the door's; the window keeps clear of the overview's minute.

#include <string>

class PtyProcess;

namespace bench {

// One idle door at the console's socket `path`: greets, names its node (`number`) and
// caller, takes the console's greeting; returns its socket. The console's terminal is
// read meanwhile, so that its drawing never waits for room.
int AttachDoor(PtyProcess& console, const std::string& path, int number);

// One measurement of the console with `doors` idle doors over `seconds`.
struct ConsoleIdle {
  int doors = 0;
  long long wakeUps = 0;  // the console's sleeps that ended over the window (each a wake-up)
  double seconds = 0;
};

// Starts `sysopcon` (its path) in a pseudo-terminal, attaches `doors` doors that greet,
// report a caller and then keep still, and counts the console's wake-ups over
// `windowMs`. Throws std::runtime_error when it cannot be measured.
ConsoleIdle MeasureConsoleIdle(const std::string& sysopcon, int doors, int windowMs);

}  // namespace bench
