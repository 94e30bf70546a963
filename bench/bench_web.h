#pragma once
// The web front's part of the benchmark: sysopcon with --web on loopback and 20 idle
// doors, first with no browser (its wake-ups, every thread counted), then with three
// browsers' WebSockets on the idle overview (what they receive, the time between two
// keep-alive pings and the wake-ups over 31 s), then a browser's keys to a door it
// holds and the terminal's keys to another (from the key to the key frame on the
// door's socket), then 64 doors that chat (screen output) with two browsers typing
// into two of them and a third watching: the console's CPU and memory. The browser is
// a WebSocket client of Boost.Beast that logs in as a browser does.

#include <string>

namespace bench {

struct WebFigures {
  long long idleWakeUps = -1;     // no browser, over idleSeconds
  double idleSeconds = 0;
  int browsers = 0;               // browsers on the idle overview
  long long watchWakeUps = -1;    // those browsers on the idle overview, over watchSeconds
  long long watchMessages = -1;   // messages and pings the browsers got meanwhile
  long long watchPings = -1;
  long long pingGapMs = -1;       // the shortest time between two pings, -1 for one ping or none
  double watchSeconds = 0;
  double keyMedianMs = -1;        // a browser's key to the door's socket
  double keyP99Ms = -1;
  double terminalKeyMedianMs = -1;  // the terminal's key to the door's socket
  double terminalKeyP99Ms = -1;
  int keys = 0;
  int chatDoors = 0;              // doors chatting, browsers typing and watching
  double chatSeconds = 0;
  double chatCpuPercent = -1;     // the console's CPU meanwhile, of one core
  long long chatRssKiB = -1;      // its resident memory at the end
  long long chatFrames = 0;       // screen frames the doors sent meanwhile
};

// Measures `sysopcon` (its path) as above. Throws std::runtime_error when it cannot.
WebFigures MeasureWeb(const std::string& sysopcon);

}  // namespace bench
