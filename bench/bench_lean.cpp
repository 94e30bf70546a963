// The lean line's part of the benchmark: the same chat typed into two doors, one with
// the full stream and one with FOSSIL option ,lean; both streams rendered with the
// tests' screen and compared cell by cell after every key; the bytes per echoed key
// and of a 100 KB paste against their goals.

#include "bench/bench_lean.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_door.h"
#include "tests/support/screen.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartTimeout = 10000ms;
constexpr auto kKeyQuiet = 5ms;       // a key's echo is complete after this silence
constexpr auto kKeyTimeout = 5000ms;
constexpr std::size_t kPasteBytes = 100 * 1024;

void Require(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error("lean: " + what);
}

// The first cell where the screens differ, or empty.
std::string Difference(const Screen& a, const Screen& b) {
  for (int row = 1; row <= a.Rows(); ++row) {
    for (int column = 1; column <= a.Columns(); ++column) {
      if (a.Glyph(column, row) != b.Glyph(column, row) || a.Fg(column, row) != b.Fg(column, row) ||
          a.Bg(column, row) != b.Bg(column, row) || a.Blink(column, row) != b.Blink(column, row)) {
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

// A line of `length` letters and its Enter.
void Line(std::vector<Key>& keys, bool sysop, int length, char first) {
  for (int i = 0; i < length; ++i) keys.push_back({sysop, static_cast<char>(i % 9 == 8 ? ' ' : first + i % 26)});
  keys.push_back({sysop, '\r'});
}

// A door with the chat open and its caller's bytes rendered.
struct Side {
  explicit Side(const Paths& paths, const std::string& options)
      : run(paths, {{"-s"}, "chatdoor", LineKind::RawStream, false, 0}, options) {
    Require(run.WaitCaller([](const std::string& got) { return got.find(kHandle) != std::string::npos; },
                           kStartTimeout),
            "the chat screen did not arrive");
    Require(run.WaitQuiet(300ms, kStartTimeout), "the door did not come to rest");
    Take();
    chatStart = run.Received().size();
  }
  void Take() {
    screen.Feed(run.Received().substr(fed));
    fed = run.Received().size();
  }
  std::size_t Bytes() { return run.Received().size() - chatStart; }

  DoorRun run;
  Screen screen;
  std::size_t fed = 0;
  std::size_t chatStart = 0;
};

struct Typed {
  double fullPerKey = 0;
  double leanPerKey = 0;
  std::string mismatch;  // empty when every key left the same screen
};

// Types `keys` into both doors, one key at a time, and compares their screens after each.
Typed TypeBoth(const Paths& paths, const std::vector<Key>& keys) {
  Side full(paths, "");
  Side lean(paths, ",lean");
  Typed typed;
  typed.mismatch = Difference(full.screen, lean.screen);
  for (std::size_t i = 0; i < keys.size() && typed.mismatch.empty(); ++i) {
    for (Side* side : {&full, &lean}) {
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
    }
    const std::string where = Difference(full.screen, lean.screen);
    if (!where.empty()) typed.mismatch = "key " + std::to_string(i + 1) + ": " + where;
  }
  typed.fullPerKey = static_cast<double>(full.Bytes()) / static_cast<double>(keys.size());
  typed.leanPerKey = static_cast<double>(lean.Bytes()) / static_cast<double>(keys.size());
  full.run.End();
  lean.run.End();
  return typed;
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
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
}

}  // namespace bench
