#pragma once
// One front's view of the console, the same for the terminal and for each browser: the
// overview with its own chosen row, or one door's 80 x 25 screen that it holds (its
// keys go there) or watches. One key handler (PC key bytes, as the terminal's decoder
// and a browser's both give them) and one draw, which gives only what changed on the
// front's screen since its last draw. The fronts are only its transport. No state of
// its own: the session keeps the viewers.

#include <string>
#include <string_view>

#include "sysopcon/door_numbers.h"
#include "sysopcon/door_screen.h"
#include "sysopcon/overview.h"

// The bell rings at most once a second on a front, as a PC speaker's beep did.
constexpr long long kBellGapMs = 1000;

// What a front shows beside its screen: the terminal in its status line under the 25
// rows (when it has one), a browser in its status message.
struct ViewerStatus {
  bool door = false;       // a door's screen, else the overview
  int serial = 0;          // that door's serial
  std::string node;        // that door's node and caller
  std::string caller;
  bool mine = false;       // this front holds the door
  std::string holder;      // the front that holds it, empty: none
  bool away = false;
  int paging = 0;          // doors that page now
  std::string note;        // the last note
};

struct Viewer {
  int id = 0;              // the terminal's kTerminalFront, a browser's connection
  std::string name;        // "Terminal", "Chrome auf Android (192.0.2.7)"
  bool utf8 = true;        // the front's character set, else code page 437
  bool mayQuit = false;    // q and Ctrl-C end the console (the terminal's keys)
  int statusRow = 0;       // the row of its status line under the door's screen, 0: none
  bool door = false;       // a door's screen, else the overview
  int watched = 0;         // that door's serial
  // The chosen row: its door's serial (0: none chosen yet, the first row counts) and
  // where it stood, so that the next one is chosen when it ends.
  int selectedSerial = 0;
  int selectedAt = 0;
  NumberEntry typed;       // digits typed at the overview
  bool whole = true;       // the next draw clears the screen and draws all
  DoorScreen shown;        // what the front shows of the watched door
  std::string rows[kOverviewRows];  // the overview's rows as last sent
  std::string statusLine;  // the status line as last drawn
  long long rungMs = -kBellGapMs;   // its last ring
  bool bellHeld = false;   // a ring within a second of the last, rung when that is over
  bool ringNow = false;    // the draw's ring: the front rings
  bool quit = false;       // the sysop ended the console from here
};

// A viewer at the overview.
void ViewerStart(Viewer& viewer, int id, const std::string& name, bool utf8, bool mayQuit);
// PC key bytes typed at the front: an extended key is 0 and its scan code.
void ViewerKeys(Viewer& viewer, std::string_view keys);
// The browser's buttons and taps, as keys would do them.
void ViewerTake(Viewer& viewer);          // hold the door shown, else the chosen one
void ViewerWatchChosen(Viewer& viewer);   // watch the chosen door
void ViewerBack(Viewer& viewer);          // back to the overview
void ViewerChooseRow(Viewer& viewer, int row);  // the door on screen row `row` (1-25)
void ViewerOpen(Viewer& viewer, int index);     // watch door `index`
// The door the viewer chose: its index, -1 without doors.
int ViewerChosen(Viewer& viewer);
// True while the viewer holds the door it shows.
bool ViewerHolds(const Viewer& viewer);
// A page or a bell: rings now, or once a second after the last ring is over.
void ViewerRing(Viewer& viewer, long long nowMs);
// When a held ring is due, -1 for none.
long long ViewerRingAt(const Viewer& viewer);
// Terminal bytes that bring the front's screen from what it was last sent to what the
// viewer shows now: nothing when nothing changed. Sets ringNow for a ring that is due.
// `webUrl`, the web front's address, is shown on the overview and in the status line.
void ViewerDraw(Viewer& viewer, const std::string& webUrl, long long nowMs, std::string& out);
// What the front shows beside the screen.
ViewerStatus ViewerStatusOf(const Viewer& viewer);
