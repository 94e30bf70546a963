#pragma once
// The console's run: every door that attaches is kept, the overview shows them all,
// the sysop watches or takes one (its screen, and the keys going there) and comes back
// with Ctrl-]. Away declines each page at once; the alert program hears of every page
// and outcome. The bell rings at most once a second and refusals are noted at most once
// a second (the rest summed up); a burst of refused peers rests the socket briefly. Ends
// when the sysop quits from the overview (q or Ctrl-C) or a signal comes. State: the
// setup, the view, away, the last note, the last bell and refusal note, the rest.

#include <sys/types.h>

#include <string>
#include <vector>

// What the console runs with, once its options are checked and its socket listens.
struct ConsoleSetup {
  int listenFd = -1;
  std::string socketPath;      // shown to the sysop
  std::vector<uid_t> allowed;  // users besides our own whose doors may attach
  std::string alert;           // program started at each page and outcome; empty: none
};

// The key that takes the sysop back to the overview: Ctrl-], which no door needs.
constexpr char kOverviewKey = 0x1D;

// Signal handlers that put the terminal back and remove the socket before the console
// ends by the signal; SIGPIPE ignored. Called before the socket is made.
void InstallConsoleSignals();
// Runs the console on the sysop's terminal until the sysop quits; returns exit code 0.
int RunConsole(const ConsoleSetup& setup);
