/*
 * Tells whether the current caller paged within the last minutes by reading the end of the PAGELOG
 * file. ReadTail loads the text into the shared buffer, and CallerPagedWithin walks through its
 * lines, splitting each at its tabs with NextField and testing name, outcome and time. A line that
 * does not fit the format is passed over, and a missing or unreadable file counts as no earlier
 * page.
 */
#include "records/page_lookup.h"

#include <string_view>

#include "board_files/exit_info.h"
#include "config/config_reader.h"
#include "records/call_record.h"
#include "records/record_line.h"
#include "platform/platform.h"

namespace {

constexpr int kTailBytes = 16 * 1024;

struct State {
  char tail[kTailBytes];
  int length = 0;
};
State state;

// The first field of `line` and what follows its tab.
std::string_view NextField(std::string_view& line) {
  const std::size_t tab = line.find('\t');
  // Without a tab, substr takes the whole rest as the field and the line becomes empty, so further
  // calls give empty fields.
  const std::string_view field = line.substr(0, tab);
  line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
  return field;
}

// `digits` decimal digits at `at` of `text`, -1 when they are not there.
int Digits(std::string_view text, std::size_t at, std::size_t digits) {
  if (at + digits > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// "2026-12-21T18:05:09+01:00" as seconds since 1970 UTC; false when it is no such time.
bool IsoSeconds(std::string_view text, long long& seconds) {
  // The length is tested first, so the fixed positions after it exist.
  if (text.size() != 25 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || (text[19] != '+' && text[19] != '-') || text[22] != ':') {
    return false;
  }
  DosClock clock;
  clock.date = {Digits(text, 0, 4), Digits(text, 5, 2), Digits(text, 8, 2), 0};
  clock.time = {Digits(text, 11, 2), Digits(text, 14, 2), Digits(text, 17, 2), 0};
  const int hours = Digits(text, 20, 2);
  const int minutes = Digits(text, 23, 2);
  if (clock.date.year < 0 || clock.date.month < 1 || clock.date.day < 1 || clock.time.hour < 0 ||
      clock.time.minute < 0 || clock.time.second < 0 || hours < 0 || minutes < 0) {
    return false;
  }
  // The sign covers hours and minutes together: -03:30 gives -210.
  clock.utcOffsetMinutes = (text[19] == '-' ? -1 : 1) * (hours * 60 + minutes);
  seconds = ClockSeconds(clock);
  return true;
}

bool PageOutcome(std::string_view outcome, std::string_view reason) {
  if (outcome == "answered" || outcome == "declined" || outcome == "timed-out" || outcome == "caller-key") {
    return true;
  }
  // These two outcomes can also end a call that never paged, such as a direct chat that ran idle;
  // the reason tells them apart.
  return (outcome == "caller-left" || outcome == "idle") && !reason.empty();
}

// Reads the last bytes of `path` into the buffer; false when it cannot be read.
bool ReadTail(const Text& path) {
  state.length = 0;
  DosFile file;
  if (DosOpenReadOnly(path.View(), file) != kDosOk) return false;
  long size = 0;
  // Each step runs only if the one before succeeded, and the file is closed either way.
  bool read = DosFileSize(file, size) == kDosOk;
  // A file of 20000 bytes is read from 3616.
  const long start = size > kTailBytes ? size - kTailBytes : 0;
  read = read && DosSeek(file, start) == kDosOk && DosRead(file, state.tail, kTailBytes, state.length) == kDosOk;
  DosClose(file);
  if (!read) state.length = 0;
  // A line cut at the tail's start is no whole line.
  if (read && start > 0) {
    std::string_view all(state.tail, static_cast<std::size_t>(state.length));
    const std::size_t first = all.find('\n');
    if (first == std::string_view::npos) return false;
    const std::size_t skip = first + 1;
    // Moving forward works in place, as each target lies before its source.
    for (std::size_t i = skip; i < all.size(); ++i) state.tail[i - skip] = state.tail[i];
    state.length -= static_cast<int>(skip);
  }
  return read;
}

}  // namespace

void ResetPageLookup() { state = State{}; }

bool CallerPagedWithin(std::int32_t minutes) {
  Text path;
  if (minutes <= 0 || !FindKeywordValue("PAGELOG", path) || path.Empty() || !ReadTail(path)) return false;
  Text name;
  Text handle;
  ReadCallerFullNames(name, handle);
  RecordLine caller;
  // The record holds the name as UTF-8 made by this same conversion, so both sides can be compared
  // byte by byte.
  AppendCp437(caller, name.View());
  const std::string_view callerName(caller.bytes, static_cast<std::size_t>(caller.length));
  const long long now = ClockSeconds(GetClock());
  const long long pause = minutes * 60LL;

  std::string_view rest(state.tail, static_cast<std::size_t>(state.length));
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) break;  // a line still being written
    std::string_view line = rest.substr(0, end);
    rest = rest.substr(end + 1);
    const std::string_view time = NextField(line);
    NextField(line);  // the node
    const std::string_view lineName = NextField(line);
    NextField(line);  // the handle
    const std::string_view outcome = NextField(line);
    NextField(line);  // the chat's length
    // The last field is all that remains, tabs included.
    const std::string_view reason = line;
    long long at = 0;
    if (lineName != callerName || !PageOutcome(outcome, reason) || !IsoSeconds(time, at)) continue;
    // With 10 minutes, an age of 599 seconds counts and 600 does not; a time in the future is
    // ignored.
    if (now - at >= 0 && now - at < pause) return true;
  }
  return false;
}
