/*
 * Builds the console's door table as terminal bytes and maps screen rows back to doors.
 * OverviewRows reads the doors, Row lays out one door's columns, and Line places, cuts and styles
 * the text. FitColumns keeps the widths exact for both. FirstShown sets the scroll window for
 * drawing and for OverviewDoorAt alike, so a screen row leads to the door drawn there while the
 * selection and the doors are unchanged.
 */
#include "sysopcon/overview.h"

#include "sysopcon/doors.h"
#include "sysopcon/sysop_terminal.h"

namespace {

constexpr int kFirstDoorRow = 4;
constexpr int kNoteRow = 24;
constexpr int kKeysRow = 25;
// 24 - 1 - 4 = 19 doors, on rows 4 to 22; row 23 stays blank above the note.
constexpr int kDoorRows = kNoteRow - 1 - kFirstDoorRow;
constexpr long long kMinuteMs = 60000;

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The fields and their blanks take 62 columns, which leaves 18 for the reason. The widths must
// match the header in OverviewRows, where each includes its blank.
std::string Row(int number, const Door& door, int index, long long nowMs, bool chosen) {
  std::string row = chosen ? ">" : " ";
  row += FitColumns(number > 0 && number < 100 ? std::to_string(number) : "", 2) + " ";
  row += FitColumns(door.node, 6) + " ";
  row += FitColumns(door.caller, 18) + " ";
  row += FitColumns(door.handle, 10) + " ";
  row += FitColumns(OverviewPhase(index, nowMs), 14) + " ";
  const long long minutes = (nowMs - door.attachedMs) / 60000;
  // Hours and two-digit minutes: 65 minutes give "1:05".
  std::string since = std::to_string(minutes / 60) + ":" + (minutes % 60 < 10 ? "0" : "") + std::to_string(minutes % 60);
  row += FitColumns(since, 5) + " ";
  row += door.reason;
  return FitColumns(row, 80);
}

void Line(std::string& out, int row, const std::string& text, const char* look, bool utf8) {
  out += "\x1b[" + std::to_string(row) + ";1H\x1b[0m" + look;
  // Cut before ConsoleTextOwn, because FitColumns counts UTF-8 characters.
  ConsoleTextOwn(FitColumns(text, 80), utf8, out);
  out += "\x1b[0m";
}

// The first door's index on screen: a window of the rows around the chosen door when
// there are more than fit.
int FirstShown(int selected) { return selected >= kDoorRows ? selected - kDoorRows + 1 : 0; }

}  // namespace

// The row here is kNoteRow written out; change both together.
const char* const kOverviewCursor = "\x1b[24;1H";

const char* const kOverviewKeys =
    "Nr./\xe2\x86\x91\xe2\x86\x93 Enter: \xc3\xbc" "bernehmen  Leer: zusehen  a: abwesend  Strg-]: zur\xc3\xbc" "ck  q: Ende";

// Counts each character as one column and never splits its bytes: "Tür" in 2 columns is "Tü", in 5
// it gets two blanks. `columns` must not be negative.
std::string FitColumns(const std::string& text, int columns) {
  std::string out;
  int have = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = i + 1;
    while (end < text.size() && IsContinuation(text[end])) ++end;
    if (have == columns) break;
    out.append(text, i, end - i);
    ++have;
    i = end;
  }
  out.append(static_cast<std::size_t>(columns - have), ' ');
  return out;
}

std::string OverviewPhase(int index, long long nowMs) {
  const Door& door = DoorAt(index);
  switch (door.phase) {
    case CallPhase::StartUp: return "Start";
    case CallPhase::NoChatTime: return "ohne Chatzeit";
    case CallPhase::Reason: return "Grundeingabe";
    case CallPhase::Paging: {
      // Rounds up, so 1 ms left still shows 1 s and 1001 ms show 2 s; a page past its end shows 0.
      const long long left = door.pageEndsMs > nowMs ? (door.pageEndsMs - nowMs + 999) / 1000 : 0;
      return "ruft, " + std::to_string(left) + " s";
    }
    case CallPhase::Chat: return "Chat";
    case CallPhase::NotAvailable: return "nicht da";
    case CallPhase::Closing: return "Ende";
  }
  return std::string();
}

void OverviewRows(const OverviewShown& shown, std::string (&rows)[kOverviewRows]) {
  // Line appends, so old bytes must go first.
  for (std::string& row : rows) row.clear();
  const bool utf8 = shown.utf8;
  Line(rows[0], 1, " sysopcon an " + shown.socketPath, "\x1b[1m", utf8);
  if (shown.away) {
    // The ten characters fill columns 71 to 80, over the end of the title, so this must follow it.
    rows[0] += "\x1b[1;71H\x1b[0;1;7m";
    ConsoleTextOwn(" ABWESEND ", utf8, rows[0]);
    rows[0] += "\x1b[0m";
  }
  // The web front's address, when it serves, under the socket's.
  Line(rows[1], 2, shown.webUrl.empty() ? "" : "             im Web: " + shown.webUrl, "", utf8);
  const std::string header = " Nr " + FitColumns("Knoten", 7) + FitColumns("Anrufer", 19) + FitColumns("Handle", 11) +
                             FitColumns("Zustand", 15) + FitColumns("Dauer", 6) + "Grund";
  Line(rows[2], 3, header, "\x1b[4m", utf8);
  const int count = DoorsCount();
  const int first = FirstShown(shown.selected);
  for (int line = 0; line < kDoorRows; ++line) {
    const int index = first + line;
    const int row = kFirstDoorRow + line;
    std::string& out = rows[row - 1];
    if (count == 0 && line == 0) {
      Line(out, row, " Warte auf einen Anruf an " + shown.socketPath, "", utf8);
    } else if (index < count) {
      const Door& door = DoorAt(index);
      const bool chosen = index == shown.selected;
      Line(out, row, Row(door.number, door, index, shown.nowMs, chosen),
           door.fresh ? "\x1b[1;7m" : (chosen ? "\x1b[1m" : ""), utf8);
    } else {
      // Writes 80 blanks, which wipes a door that has gone from this row.
      Line(out, row, "", "", utf8);
    }
  }
  Line(rows[kNoteRow - 2], kNoteRow - 1, "", "", utf8);
  Line(rows[kNoteRow - 1], kNoteRow, shown.note.empty() ? "" : " " + shown.note, "\x1b[1m", utf8);
  std::string keys = kOverviewKeys;
  // kOverviewKeys must keep ending in exactly this text: without a match rfind gives npos and
  // resize throws.
  if (!shown.quitKey) keys.resize(keys.rfind("  q: Ende"));
  Line(rows[kKeysRow - 1], kKeysRow, keys, "\x1b[7m", utf8);
}

int OverviewDoorAt(int selected, int row) {
  // With door 20 chosen, row 4 is door 2 and row 22 is door 20.
  const int index = FirstShown(selected) + row - kFirstDoorRow;
  return row >= kFirstDoorRow && row < kFirstDoorRow + kDoorRows && index < DoorsCount() ? index : -1;
}

long long OverviewNextTick(long long nowMs) {
  if (DoorsCount() == 0) return -1;
  bool paging = false;
  for (int i = 0; i < DoorsCount(); ++i) paging = paging || DoorAt(i).phase == CallPhase::Paging;
  // The next full second or minute of the clock in `nowMs`: 61500 gives 62000 while a door pages,
  // else 120000.
  return paging ? nowMs - nowMs % 1000 + 1000 : nowMs - nowMs % kMinuteMs + kMinuteMs;
}
