#pragma once
// The console's run: every door that attaches is kept, and every front (the terminal,
// each browser) has a viewer of them; the session keeps the viewers and draws each
// front that has taken all it was sent. Away declines each page at once; the alert
// program hears of every page and outcome. Refusals are noted at most once a second
// (the rest summed up); a burst of refused peers rests the socket briefly. Ends when
// the sysop quits from the terminal's overview (q or Ctrl-C) or a signal comes. State:
// the setup, the fronts, away, the note, who holds which door, the refusals, the rest.

#include <sys/types.h>

#include <string>
#include <vector>

struct Door;
struct DoorNews;

struct Viewer;
struct ViewerStatus;

// The web front, as the console's rounds call it; each hook may be null.
struct ConsoleFront {
  void (*ready)(long long nowMs);             // after each wait: what browsers did
  std::string (*doorUrl)(const Door& door);  // for the alert
};

// What the console runs with, once its options are checked and its socket listens.
struct ConsoleSetup {
  int listenFd = -1;
  std::string socketPath;      // shown to the sysop
  std::vector<uid_t> allowed;  // users besides our own whose doors may attach
  std::string alert;           // program started at each page and outcome; empty: none
  const ConsoleFront* front = nullptr;  // the web front, when it serves
  std::string webUrl;          // its address, shown in the overview; empty: none
};

// How a front carries its viewer's draws: the screen's terminal bytes, the status
// beside it (null: the screen has its own status line), a ring. While `behind` says
// the front has not taken all it was sent, it is sent nothing more; once it has, it
// gets what changed meanwhile. No front is cut off for being slow.
struct ViewerTransport {
  void (*screen)(int id, const std::string& bytes);
  void (*status)(int id, const ViewerStatus& status);
  void (*ring)(int id);
  bool (*behind)(int id);
};

// The fronts of the console: the terminal and the browsers (numbered from 1), each with
// its viewer (sysopcon/viewer.h). One of them at a time holds a door (its keys go
// there), the others only watch it.
constexpr int kTerminalFront = 0;
// A front comes, with its name and character set, carried by `transport`; it goes (and
// lets its door go).
void ConsoleViewerOpen(int id, const std::string& name, bool utf8, const ViewerTransport* transport);
void ConsoleViewerClose(int id);
// The viewer of front `id`, null when it has gone.
Viewer* ConsoleViewer(int id);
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
// The note under the overview, UTF-8; every front shows it at its next draw.
void ConsoleNote(const std::string& text);
const std::string& ConsoleNoteText();
const std::string& ConsoleSocketPath();

// The key that takes the sysop back to the overview: Ctrl-], which no door needs.
constexpr char kOverviewKey = 0x1D;

// Signal handlers that put the terminal back and remove the socket before the console
// ends by the signal; SIGPIPE ignored. Called before the socket is made. Once the loop
// runs, SIGTERM, SIGHUP and SIGINT are its own: they end the console in order.
void InstallConsoleSignals();
// A console with no door and no front yet (RunConsole begins so; tests too).
void ConsoleBegin(const ConsoleSetup& setup);
// Runs the console on the sysop's terminal until the sysop quits; returns exit code 0.
int RunConsole(const ConsoleSetup& setup);
