#pragma once
// The console's first screen: the socket and the web front's address, one row per
// attached door (number, node, caller, handle, what the door does and since when, the
// page reason), the away mark, the last note and the keys. Every row fits 80 columns, counted in characters: texts are cut, never
// wrapped. A fresh page stands out in reverse, the chosen row is marked. No state.

#include <string>

// What the overview shows beside the doors' table.
struct OverviewShown {
  std::string socketPath;
  std::string webUrl;  // the web front's address, empty when it is off
  bool away = false;
  int selected = 0;  // index into the doors; -1: none
  std::string note;  // the last note, UTF-8
  long long nowMs = 0;
  bool utf8 = true;  // the front's character set (else code page 437)
  bool quitKey = true;  // the keys' line offers "q: Ende" (the terminal's own key)
};

// The overview's rows.
constexpr int kOverviewRows = 25;
// The keys' line at the bottom.
extern const char* const kOverviewKeys;
// Where the cursor rests (hidden) once the overview is drawn.
extern const char* const kOverviewCursor;

// Each row's terminal bytes: to its start, the row whole (80 columns), the look reset.
// A front is sent only the rows that differ from those it was sent last.
void OverviewRows(const OverviewShown& shown, std::string (&rows)[kOverviewRows]);
// The door shown on screen row `row` (1-25) while door `selected` is chosen: its
// index, -1 for a row without a door.
int OverviewDoorAt(int selected, int row);
// When the overview shows another time by itself: each second while a door pages,
// else at each minute (the durations); -1 without doors.
long long OverviewNextTick(long long nowMs);
// The phase of door `index` in words, as its row shows it.
std::string OverviewPhase(int index, long long nowMs);
// `text` (UTF-8) cut or padded with blanks to exactly `columns` characters.
std::string FitColumns(const std::string& text, int columns);
