#pragma once
// The console's first screen: one row per attached door (number, node, caller, handle,
// what the door does and since when, the page reason), the away mark, the last note
// and the keys. Every row fits 80 columns, counted in characters: texts are cut, never
// wrapped. A fresh page stands out in reverse, the chosen row is marked. No state.

#include <string>

// What the overview shows beside the doors' table.
struct OverviewShown {
  std::string socketPath;
  bool away = false;
  int selected = 0;  // index into the doors; -1: none (the chosen door has ended)
  std::string note;  // the last note, UTF-8
  long long nowMs = 0;
  bool browser = false;  // for a browser: without the terminal's own "q: Ende"
};

// The keys' line at the bottom.
extern const char* const kOverviewKeys;

// Terminal bytes that draw the overview over the whole screen (rows 1-25).
void OverviewDraw(const OverviewShown& shown, std::string& out);
// The phase of door `index` in words, as its row shows it.
std::string OverviewPhase(int index, long long nowMs);
// `text` (UTF-8) cut or padded with blanks to exactly `columns` characters.
std::string FitColumns(const std::string& text, int columns);
