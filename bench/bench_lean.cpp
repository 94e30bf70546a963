// The lean line's part of the benchmark: the same chat typed into two doors, one with
// the full stream and one with FOSSIL option ,lean; both streams rendered with the
// tests' screen and compared cell by cell after every key; the bytes per echoed key
// and of a 100 KB paste against their goals.

#include "bench/bench_lean.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <tuple>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_door.h"
#include "terminal/cp437.h"
#include "terminal/utf8.h"
#include "tests/support/screen.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartTimeout = 10000ms;
constexpr auto kKeyQuiet = 5ms;       // a key's echo is complete after this silence
constexpr auto kKeyTimeout = 5000ms;
constexpr std::size_t kPasteBytes = 100 * 1024;
constexpr std::size_t kScrollKeys = 2000;

void Require(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error("lean: " + what);
}

// The first cell where the screens differ, or empty. A blank shows only its
// background: the blanks a terminal makes when it scrolls take its colour without the
// bright foreground.
std::string Difference(const Screen& a, const Screen& b) {
  for (int row = 1; row <= a.Rows(); ++row) {
    for (int column = 1; column <= a.Columns(); ++column) {
      const bool blank = a.Glyph(column, row) == U' ' && b.Glyph(column, row) == U' ';
      if (a.Glyph(column, row) != b.Glyph(column, row) || a.Bg(column, row) != b.Bg(column, row) ||
          (!blank && (a.Fg(column, row) != b.Fg(column, row) || a.Blink(column, row) != b.Blink(column, row)))) {
        return "column " + std::to_string(column) + ", row " + std::to_string(row);
      }
    }
  }
  return std::string();
}

// One key: from the caller, or at the sysop's keyboard.
struct Key {
  bool sysop;
  char byte;
};

// A line of `length` letters (from `first` on, round the alphabet) and its Enter.
void Line(std::vector<Key>& keys, bool sysop, int length, char first) {
  const char a = first >= 'a' ? 'a' : 'A';
  for (int i = 0; i < length; ++i) {
    keys.push_back({sysop, static_cast<char>(i % 9 == 8 ? ' ' : a + (first - a + i) % 26)});
  }
  keys.push_back({sysop, '\r'});
}

// A door with the chat open and its caller's bytes rendered.
struct Side {
  // Each of the door's writes to the line is one record for the caller.
  // `vtRead`: the screens are read as a VT terminal shows them (the one that has margins),
  // not as the PC's ANSI.SYS does.
  Side(const Paths& paths, const std::string& options, bool vtRead = false)
      : run(paths, {{"-s"}, "chatdoor", LineKind::RawRecords, false, 0}, options), vtScreen(vtRead) {
    Require(run.WaitCaller([](const std::string& got) { return got.find(kHandle) != std::string::npos; },
                           kStartTimeout),
            "the chat screen did not arrive");
    Require(run.WaitQuiet(300ms, kStartTimeout), "the door did not come to rest");
    Take();
    chatStart = run.Received().size();
  }
  void Take() {
    if (!vtScreen) {
      screen.Feed(run.Received().substr(fed));
      fed = run.Received().size();
      return;
    }
    // The door's glyphs in UTF-8, as a VT terminal gets them.
    for (const char byte : run.Received().substr(fed)) {
      const auto b = static_cast<std::uint8_t>(byte);
      if (b < 128) {
        vt += byte;
        continue;
      }
      char utf8[4];
      vt.append(utf8, static_cast<std::size_t>(EncodeUtf8(Cp437ToUnicode(b), utf8)));
    }
    screen.FeedUtf8(vt);
    vt.clear();
    fed = run.Received().size();
  }
  std::size_t Bytes() { return run.Received().size() - chatStart; }

  DoorRun run;
  bool vtScreen;
  Screen screen;
  std::string vt;
  std::size_t fed = 0;
  std::size_t chatStart = 0;
};

struct Typed {
  double fullPerKey = 0;
  double leanPerKey = 0;
  double marginsPerKey = 0;     // with ,lean,margins, when that door ran
  double sidesPerKey = 0;       // with ,lean,lrmargins, when that door ran
  std::size_t fullLargest = 0;  // the largest reply of each: a key's echo until quiet
  std::size_t leanLargest = 0;
  std::size_t marginsLargest = 0;
  std::size_t sidesLargest = 0;
  int overFull = 0;             // keys whose lean reply (either door) is longer than the full one
  std::size_t mostWrites = 0;   // the most writes to the line for one key, of all doors
  std::string mismatch;         // empty when every key left the same screen
};

// Types `keys` into a door with the full stream, one with ,lean and, with `margins`, one
// with ,lean,margins and one with ,lean,lrmargins, one key at a time, and compares their
// screens after each.
Typed TypeBoth(const Paths& paths, const std::vector<Key>& keys, bool margins = false) {
  Side full(paths, "", margins);
  Side lean(paths, ",lean", margins);
  std::unique_ptr<Side> withMargins;
  std::unique_ptr<Side> withSides;
  std::vector<Side*> sides = {&full, &lean};
  if (margins) {
    withMargins = std::make_unique<Side>(paths, ",lean,margins", true);
    withSides = std::make_unique<Side>(paths, ",lean,lrmargins", true);
    sides.push_back(withMargins.get());
    sides.push_back(withSides.get());
  }
  Typed typed;
  for (Side* side : sides) {
    if (typed.mismatch.empty()) typed.mismatch = Difference(full.screen, side->screen);
  }
  for (std::size_t i = 0; i < keys.size() && typed.mismatch.empty(); ++i) {
    std::size_t reply[4] = {};
    for (std::size_t s = 0; s < sides.size(); ++s) {
      Side* side = sides[s];
      const std::size_t records = side->run.Records();
      const std::string byte(1, keys[i].byte);
      const std::size_t mark = side->run.Received().size();
      if (keys[i].sysop) {
        side->run.Type(byte);
      } else {
        side->run.Send(byte);
      }
      // A letter's echo ends in the letter; after Enter the door only moves the cursor.
      const bool letter = keys[i].byte != '\r';
      Require(side->run.WaitCaller(
                  [&](const std::string& got) {
                    return got.size() > mark && (!letter || got.find(keys[i].byte, mark) != std::string::npos);
                  },
                  kKeyTimeout),
              "no echo of a key");
      Require(side->run.WaitQuiet(letter ? kKeyQuiet : 4 * kKeyQuiet, kKeyTimeout),
              "the door did not come to rest after a key");
      side->Take();
      reply[s] = side->run.Received().size() - mark;
      typed.mostWrites = std::max(typed.mostWrites, side->run.Records() - records);
    }
    typed.fullLargest = std::max(typed.fullLargest, reply[0]);
    typed.leanLargest = std::max(typed.leanLargest, reply[1]);
    typed.marginsLargest = std::max(typed.marginsLargest, reply[2]);
    typed.sidesLargest = std::max(typed.sidesLargest, reply[3]);
    if (reply[1] > reply[0] || reply[2] > reply[0] || reply[3] > reply[0]) ++typed.overFull;
    for (Side* side : sides) {
      const std::string where = Difference(full.screen, side->screen);
      if (!where.empty() && typed.mismatch.empty()) typed.mismatch = "key " + std::to_string(i + 1) + ": " + where;
    }
  }
  const auto perKey = [&](Side& side) { return static_cast<double>(side.Bytes()) / static_cast<double>(keys.size()); };
  typed.fullPerKey = perKey(full);
  typed.leanPerKey = perKey(lean);
  if (withMargins) typed.marginsPerKey = perKey(*withMargins);
  if (withSides) typed.sidesPerKey = perKey(*withSides);
  for (Side* side : sides) side->run.End();
  return typed;
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The 2,000-key figures: bytes per key with and without margins, the largest reply,
// replies longer than the full stream's, writes per wait.
void ScrollingFigures(const Paths& paths, std::vector<LeanRow>& rows) {
  std::vector<Key> oneSide;
  for (int line = 0; oneSide.size() < kScrollKeys; ++line) Line(oneSide, false, 60, static_cast<char>('a' + line % 26));
  oneSide.resize(kScrollKeys);
  std::vector<Key> turns;
  for (int line = 0; turns.size() < kScrollKeys; ++line) {
    Line(turns, line % 2 == 0, 40, static_cast<char>((line % 2 == 0 ? 'A' : 'a') + line % 26));
  }
  turns.resize(kScrollKeys);
  const Typed one = TypeBoth(paths, oneSide, true);
  const Typed both = TypeBoth(paths, turns, true);
  const auto alike = [](const Typed& typed) {
    return typed.mismatch.empty() ? std::string(", screens alike at every key") : ", SCREENS DIFFER at " + typed.mismatch;
  };
  for (const auto& [typed, name, goal] : {std::tuple{&one, "one side typing", 1.2}, std::tuple{&both, "in turns", 1.5}}) {
    rows.push_back({std::string("lean,margins: bytes per key, 2,000 keys, ") + name, Format("%.2f", typed->marginsPerKey),
                    Format("<= %.1f", goal), typed->marginsPerKey <= goal && typed->mismatch.empty(),
                    Format("lean alone %.2f", typed->leanPerKey) + Format(", full stream %.1f", typed->fullPerKey) +
                        ", the panes scrolling, each scroll drawing the frame's columns of its new rows again" +
                        alike(*typed)});
    rows.push_back({std::string("lean,lrmargins: bytes per key, 2,000 keys, ") + name,
                    Format("%.2f", typed->sidesPerKey), Format("<= %.1f", goal),
                    typed->sidesPerKey <= goal && typed->mismatch.empty(),
                    "left and right margins as well: the frame's columns stay" + alike(*typed)});
  }
  const std::size_t largest = std::max({one.leanLargest, one.marginsLargest, one.sidesLargest, both.leanLargest,
                                        both.marginsLargest, both.sidesLargest});
  const std::size_t fullLargest = std::max(one.fullLargest, both.fullLargest);
  const int over = one.overFull + both.overFull;
  rows.push_back({"lean: bytes of the largest reply", std::to_string(largest), "no reply over the full's",
                  over == 0 && largest <= fullLargest,
                  "full stream " + std::to_string(fullLargest) + ", " + std::to_string(over) +
                      " replies over the full stream's, 4,000 keys with and without margins"});
  const std::size_t writes = std::max(one.mostWrites, both.mostWrites);
  rows.push_back({"lean: line writes per wait", std::to_string(writes), "<= 1", writes <= 1,
                  "the most for one key, every door of the 2,000-key runs"});
}

}  // namespace

void LeanFigures(const Paths& paths, std::vector<LeanRow>& rows) {
  std::vector<Key> oneSide;
  for (int line = 0; line < 3; ++line) Line(oneSide, false, 60, static_cast<char>('a' + line));
  const Typed one = TypeBoth(paths, oneSide);
  rows.push_back({"lean: bytes per key, one side typing", Format("%.2f", one.leanPerKey), "<= 1.5",
                  one.leanPerKey <= 1.5 && one.mismatch.empty(),
                  Format("full stream %.1f", one.fullPerKey) + ", " + std::to_string(oneSide.size()) + " keys" +
                      (one.mismatch.empty() ? ", screens alike at every key" : ", SCREENS DIFFER at " + one.mismatch)});

  std::vector<Key> turns;
  for (int turn = 0; turn < 4; ++turn) {
    Line(turns, true, 30, static_cast<char>('A' + turn));
    Line(turns, false, 30, static_cast<char>('a' + turn));
  }
  const Typed both = TypeBoth(paths, turns);
  rows.push_back({"lean: bytes per key, sysop and caller in turns", Format("%.2f", both.leanPerKey), "<= 4",
                  both.leanPerKey <= 4 && both.mismatch.empty(),
                  Format("full stream %.1f", both.fullPerKey) + ", " + std::to_string(turns.size()) + " keys" +
                      (both.mismatch.empty() ? ", screens alike at every key"
                                             : ", SCREENS DIFFER at " + both.mismatch)});

  // A paste: lines of text with their Enter, sent at once; both doors echo all of it.
  std::string paste;
  while (paste.size() < kPasteBytes) {
    for (int i = 0; i < 69 && paste.size() < kPasteBytes - 1; ++i) paste += static_cast<char>('a' + i % 26);
    paste += '\r';
  }
  Side full(paths, "");
  Side lean(paths, ",lean");
  for (Side* side : {&full, &lean}) {
    for (std::size_t at = 0; at < paste.size(); at += 512) side->run.Send(paste.substr(at, 512));
    Require(side->run.WaitQuiet(500ms, 120000ms), "the door did not come to rest after the paste");
    side->Take();
  }
  const std::string where = Difference(full.screen, lean.screen);
  const double ratio = static_cast<double>(lean.Bytes()) / static_cast<double>(paste.size());
  rows.push_back({"lean: a 100 KB paste echoed, times its size", Format("%.2f", ratio), "<= 1.2",
                  ratio <= 1.2 && where.empty(),
                  Format("full stream %.2f", static_cast<double>(full.Bytes()) / static_cast<double>(paste.size())) +
                      (where.empty() ? ", the same screen after it" : ", SCREENS DIFFER at " + where) +
                      "; the echoes of waiting keys go out together"});
  full.run.End();
  lean.run.End();
  ScrollingFigures(paths, rows);
}

}  // namespace bench
