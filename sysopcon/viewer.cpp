#include "sysopcon/viewer.h"

#include <algorithm>
#include <vector>

#include "sysopcon/doors.h"
#include "sysopcon/session.h"
#include "sysopcon/sysop_terminal.h"

namespace {

constexpr int kScanUp = 72;
constexpr int kScanDown = 80;

void Select(Viewer& viewer, int index) {
  viewer.selectedSerial = DoorAt(index).serial;
  viewer.selectedAt = index;
}

void NoteGone(int number) {
  ConsoleNote((number > 0 ? "Nr. " + std::to_string(number) : std::string("Die gew\xc3\xa4hlte T\xc3\xbcr")) +
              " ist nicht (mehr) da: nichts \xc3\xbc" "bernommen");
}

void Show(Viewer& viewer, int index, bool take) {
  const Door& door = DoorAt(index);
  if (!viewer.door || viewer.watched != door.serial) {
    if (viewer.door) ConsoleRelease(viewer.watched, viewer.id);
    viewer.whole = true;
  }
  viewer.door = true;
  viewer.watched = door.serial;
  Select(viewer, index);
  if (take) {
    DoorsSeen(door.serial);
    ConsoleTake(door.serial, viewer.id, viewer.name);
  }
}

void OverviewKeys(Viewer& viewer, std::string_view keys);

void DoorKeys(Viewer& viewer, std::string_view keys) {
  std::string toDoor;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const char key = keys[i];
    if (key == 0) {
      toDoor += key;
      if (i + 1 < keys.size()) toDoor += keys[++i];
      continue;
    }
    if (key == kOverviewKey) {
      if (ViewerHolds(viewer)) DoorsSendKeys(viewer.watched, toDoor);
      ViewerBack(viewer);
      OverviewKeys(viewer, keys.substr(i + 1));
      return;
    }
    if (!ViewerHolds(viewer) && key == '\r') {
      // What was typed while watching is not the door's.
      toDoor.clear();
      DoorsSeen(viewer.watched);
      ConsoleTake(viewer.watched, viewer.id, viewer.name);
      continue;
    }
    toDoor += key;
  }
  if (ViewerHolds(viewer)) DoorsSendKeys(viewer.watched, toDoor);
}

// Keys of the overview. PC key bytes: an extended key is 0 and its scan code, and the
// scan code is never read as a character.
void OverviewKeys(Viewer& viewer, std::string_view keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto key = static_cast<unsigned char>(keys[i]);
    if (key == 0) {
      if (++i >= keys.size()) break;
      const auto scan = static_cast<unsigned char>(keys[i]);
      viewer.typed.digits.clear();
      int at = ViewerChosen(viewer);
      if (at >= 0 && scan == kScanUp && at > 0) Select(viewer, at - 1);
      if (at >= 0 && scan == kScanDown && at + 1 < DoorsCount()) Select(viewer, at + 1);
      continue;
    }
    // A row is taken by its number, which it keeps while it is shown.
    std::vector<int> numbers;
    for (int d = 0; d < DoorsCount(); ++d) numbers.push_back(DoorAt(d).number);
    int number = 0;
    const NumberStep step = NumberKey(viewer.typed, static_cast<char>(key), numbers, number);
    const int chosen = ViewerChosen(viewer);
    if (step == NumberStep::Take) {
      Show(viewer, static_cast<int>(std::find(numbers.begin(), numbers.end(), number) - numbers.begin()), true);
    } else if (step == NumberStep::Gone) {
      NoteGone(number);
    } else if (step == NumberStep::Wait) {
      ConsoleNote("Nr. " + viewer.typed.digits + "_ (weiter mit Enter)");
    } else if (key == '\r' && chosen >= 0) {
      Show(viewer, chosen, true);
    } else if (key == ' ' && chosen >= 0) {
      Show(viewer, chosen, false);
    } else if (key == 'a' || key == 'A') {
      ConsoleSetAway(!ConsoleAway());
    } else if ((key == 'q' || key == 'Q' || key == 3) && viewer.mayQuit) {
      viewer.quit = true;
      return;
    }
    // The keys after a choice are the door view's then.
    if (viewer.door) {
      DoorKeys(viewer, keys.substr(i + 1));
      return;
    }
  }
}

// The line under the door's 25 rows, on a terminal that has one: the door, who holds
// it, the note, the web front's address.
std::string StatusLine(const Viewer& viewer, const std::string& webUrl) {
  const ViewerStatus status = ViewerStatusOf(viewer);
  std::string line = "Knoten " + status.node +
                     (status.mine ? ": \xc3\xbc" "bernommen, " : ": zusehen, Enter \xc3\xbc" "bernimmt, ");
  if (!status.mine && !status.holder.empty()) line += "h\xc3\xa4lt: " + status.holder + ", ";
  line += "Strg-] zur\xc3\xbc" "ck";
  if (!webUrl.empty()) line += "  Web: " + webUrl;
  if (!status.note.empty()) line += "  | " + status.note;
  std::string out = "\x1b" "7\x1b[" + std::to_string(viewer.statusRow) + ";1H\x1b[0m\x1b[K\x1b[7m";
  ConsoleTextOwn(FitColumns(line, 80), viewer.utf8, out);
  return out + "\x1b[0m\x1b" "8";
}

// A terminal without a row under the door's screen is told over the door's row 25 that
// another front holds the door (so that its next Enter takes it back knowingly); the
// row is the door's again once that is over. `lastRowChanged`: the draw just drew row 25.
void TellHolder(Viewer& viewer, const Door& door, bool lastRowChanged, std::string& out) {
  const ViewerStatus status = ViewerStatusOf(viewer);
  Cell* row = viewer.shown.cells[kScreenRows - 1];
  if (status.mine || status.holder.empty()) {
    if (viewer.statusLine.empty()) return;
    viewer.statusLine.clear();
    for (int column = 0; column < kScreenColumns; ++column) row[column].look.fg = 0xFF;  // no colour: drawn anew
    DoorScreenDraw(door.screen, viewer.shown, viewer.utf8, out);
    return;
  }
  std::string line = "\x1b" "7\x1b[" + std::to_string(kScreenRows) + ";1H\x1b[0;1;7m";
  ConsoleTextOwn(FitColumns(" Knoten " + status.node + ": h\xc3\xa4lt " + status.holder +
                                ", Enter \xc3\xbc" "bernimmt, Strg-] zur\xc3\xbc" "ck",
                            kScreenColumns - 1),
                 viewer.utf8, line);
  line += "\x1b[0m\x1b" "8";
  if (line == viewer.statusLine && !lastRowChanged) return;
  out += line;
  viewer.statusLine = std::move(line);
  // The door's own row 25 counts as shown: only a change of it draws over the line.
  for (int column = 0; column < kScreenColumns; ++column) row[column] = door.screen.cells[kScreenRows - 1][column];
}

void DrawDoor(Viewer& viewer, const Door& door, const std::string& webUrl, long long nowMs, std::string& out) {
  if (viewer.whole) {
    // The overview hid the cursor; the door's screen shows it unless the door hid it.
    out += "\x1b[0m\x1b[2J\x1b[?25h";
    DoorScreenUnknown(viewer.shown);
    viewer.shown.bells = door.screen.bells;
    viewer.statusLine.clear();
    viewer.whole = false;
  }
  const Cell* lastRow = door.screen.cells[kScreenRows - 1];
  const bool lastRowChanged = !std::equal(lastRow, lastRow + kScreenColumns, viewer.shown.cells[kScreenRows - 1]);
  DoorScreenDraw(door.screen, viewer.shown, viewer.utf8, out);
  if (DoorScreenTakeBell(door.screen, viewer.shown)) ViewerRing(viewer, nowMs);
  if (viewer.statusRow <= kScreenRows) {
    if (viewer.mayQuit) TellHolder(viewer, door, lastRowChanged, out);
    return;
  }
  std::string line = StatusLine(viewer, webUrl);
  if (line == viewer.statusLine) return;
  out += line;
  viewer.statusLine = std::move(line);
}

void DrawOverview(Viewer& viewer, const std::string& webUrl, long long nowMs, std::string& out) {
  std::string rows[kOverviewRows];
  OverviewRows({ConsoleSocketPath(), webUrl, ConsoleAway(), ViewerChosen(viewer), ConsoleNoteText(), nowMs, viewer.utf8,
                viewer.mayQuit},
               rows);
  const bool whole = viewer.whole;
  viewer.whole = false;
  // What the door left on the screen goes first.
  if (whole) out += "\x1b[0m\x1b[2J\x1b[H";
  bool any = false;
  for (int i = 0; i < kOverviewRows; ++i) {
    if (!whole && rows[i] == viewer.rows[i]) continue;
    if (!any) out += "\x1b[?25l";
    any = true;
    out += rows[i];
    viewer.rows[i] = std::move(rows[i]);
  }
  if (any) out += kOverviewCursor;
}

}  // namespace

void ViewerStart(Viewer& viewer, int id, const std::string& name, bool utf8, bool mayQuit) {
  viewer = Viewer{};
  viewer.id = id;
  viewer.name = name;
  viewer.utf8 = utf8;
  viewer.mayQuit = mayQuit;
  DoorScreenStart(viewer.shown);
}

void ViewerKeys(Viewer& viewer, std::string_view keys) {
  if (keys.empty()) return;
  if (viewer.door && DoorIndex(viewer.watched) >= 0) {
    DoorKeys(viewer, keys);
  } else {
    if (viewer.door) ViewerBack(viewer);
    OverviewKeys(viewer, keys);
  }
}

void ViewerTake(Viewer& viewer) {
  const int shown = viewer.door ? DoorIndex(viewer.watched) : -1;
  const int index = shown >= 0 ? shown : ViewerChosen(viewer);
  if (index >= 0) Show(viewer, index, true);
}

void ViewerWatchChosen(Viewer& viewer) {
  const int index = ViewerChosen(viewer);
  if (!viewer.door && index >= 0) Show(viewer, index, false);
}

void ViewerBack(Viewer& viewer) {
  if (!viewer.door) return;
  ConsoleRelease(viewer.watched, viewer.id);
  viewer.door = false;
  viewer.whole = true;
}

void ViewerChooseRow(Viewer& viewer, int row) {
  if (viewer.door) return;
  const int index = OverviewDoorAt(ViewerChosen(viewer), row);
  if (index >= 0) Select(viewer, index);
}

void ViewerOpen(Viewer& viewer, int index) {
  if (index >= 0 && index < DoorsCount()) Show(viewer, index, false);
}

int ViewerChosen(Viewer& viewer) {
  if (DoorsCount() == 0) return -1;
  const int index = viewer.selectedSerial == 0 ? -1 : DoorIndex(viewer.selectedSerial);
  if (index >= 0) {
    viewer.selectedAt = index;
    return index;
  }
  // None chosen yet, or the chosen door has ended: the one at its place now (the next).
  Select(viewer, std::min(viewer.selectedAt, DoorsCount() - 1));
  return viewer.selectedAt;
}

bool ViewerHolds(const Viewer& viewer) { return viewer.door && ConsoleHolder(viewer.watched) == viewer.id; }

void ViewerRing(Viewer& viewer, long long nowMs) {
  viewer.bellHeld = nowMs - viewer.rungMs < kBellGapMs;
  if (viewer.bellHeld) return;
  viewer.rungMs = nowMs;
  viewer.ringNow = true;
}

long long ViewerRingAt(const Viewer& viewer) { return viewer.bellHeld ? viewer.rungMs + kBellGapMs : -1; }

void ViewerDraw(Viewer& viewer, const std::string& webUrl, long long nowMs, std::string& out) {
  const int index = viewer.door ? DoorIndex(viewer.watched) : -1;
  if (viewer.door && index < 0) {
    // Its door has ended: back to the overview.
    viewer.door = false;
    viewer.whole = true;
  }
  if (index >= 0) {
    DrawDoor(viewer, DoorAt(index), webUrl, nowMs, out);
  } else {
    DrawOverview(viewer, webUrl, nowMs, out);
  }
  if (viewer.bellHeld && nowMs - viewer.rungMs >= kBellGapMs) ViewerRing(viewer, nowMs);
}

ViewerStatus ViewerStatusOf(const Viewer& viewer) {
  ViewerStatus status;
  for (int i = 0; i < DoorsCount(); ++i) status.paging += DoorAt(i).phase == CallPhase::Paging ? 1 : 0;
  status.away = ConsoleAway();
  status.note = ConsoleNoteText();
  const int index = viewer.door ? DoorIndex(viewer.watched) : -1;
  if (index < 0) return status;
  const Door& door = DoorAt(index);
  status.door = true;
  status.serial = door.serial;
  status.node = door.node;
  status.caller = door.caller;
  status.mine = ViewerHolds(viewer);
  status.holder = ConsoleHolderName(door.serial);
  return status;
}
