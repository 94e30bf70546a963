#pragma once
// The web front's part of the benchmark: sysopcon with --web on loopback and 20 idle
// doors, first with no browser (its wake-ups, every thread counted), then with one
// browser's WebSocket on the idle overview (what it receives, the time between two
// keep-alive pings and the wake-ups over 31 s), then the browser's keys to a door it holds (from the WebSocket message to the
// key frame on the door's socket). The browser is a WebSocket client of Boost.Beast
// that logs in as a browser does.

#include <string>

namespace bench {

struct WebFigures {
  long long idleWakeUps = -1;     // no browser, over idleSeconds
  double idleSeconds = 0;
  long long watchWakeUps = -1;    // one browser on the idle overview, over watchSeconds
  long long watchMessages = -1;   // messages and pings the browser got meanwhile
  long long watchPings = -1;
  long long pingGapMs = -1;       // the shortest time between two pings, -1 for one ping or none
  double watchSeconds = 0;
  double keyMedianMs = -1;        // a browser's key to the door's socket
  double keyP99Ms = -1;
  int keys = 0;
};

// Measures `sysopcon` (its path) as above. Throws std::runtime_error when it cannot.
WebFigures MeasureWeb(const std::string& sysopcon);

}  // namespace bench
