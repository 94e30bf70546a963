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

struct Door;
struct DoorNews;

// Another front of the console (the web front's browsers): the hooks that the console's
// rounds call, each one may be null.
struct ConsoleFront {
  void (*ready)(long long nowMs);                                   // after each wait
  void (*news)(const std::vector<DoorNews>& news, long long nowMs);  // what the doors did
  void (*flush)(long long nowMs);                                   // before each wait
  long long (*deadline)(long long nowMs);                           // its next change, -1 none
  void (*changed)();                                                // away, note or a hold
  std::string (*doorUrl)(const Door& door);                         // for the alert
};

// What the console runs with, once its options are checked and its socket listens.
struct ConsoleSetup {
  int listenFd = -1;
  std::string socketPath;      // shown to the sysop
  std::vector<uid_t> allowed;  // users besides our own whose doors may attach
  std::string alert;           // program started at each page and outcome; empty: none
  const ConsoleFront* front = nullptr;  // the web front, when it serves
};

// The fronts of the console: the terminal and the browsers (numbered from 1). One of
// them at a time holds a door (its keys go there), the others only watch it.
constexpr int kTerminalFront = 0;
// The front that holds door `serial`, -1 when none does, and its name.
int ConsoleHolder(int serial);
std::string ConsoleHolderName(int serial);
// Front `front` (named `name`) holds door `serial` now; the one before only watches.
void ConsoleTake(int serial, int front, const std::string& name);
// Front `front` lets door `serial` go, when it holds it.
void ConsoleRelease(int serial, int front);
// Away: every page is declined at once.
bool ConsoleAway();
void ConsoleSetAway(bool away);
// The note under the overview, UTF-8; setting it shows it on every front.
void ConsoleNote(const std::string& text);
const std::string& ConsoleNoteText();
const std::string& ConsoleSocketPath();

// The key that takes the sysop back to the overview: Ctrl-], which no door needs.
constexpr char kOverviewKey = 0x1D;

// Signal handlers that put the terminal back and remove the socket before the console
// ends by the signal; SIGPIPE ignored. Called before the socket is made.
void InstallConsoleSignals();
// Runs the console on the sysop's terminal until the sysop quits; returns exit code 0.
int RunConsole(const ConsoleSetup& setup);
