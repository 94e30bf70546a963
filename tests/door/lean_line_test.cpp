// The lean line (,lean): a chat with both panes, wraps, scrolls, colour keys and
// Backspace, sent through the filter byte by byte beside the full stream. Both streams
// are rendered, as the PC's ANSI.SYS shows them and as a VT terminal does (the last
// column held back), and every cell must match after every byte of the full stream.
// The door on a lean line sends what the filter gives, far fewer bytes; without the
// option the line gets the full stream.

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "doorio/lean_output.h"
#include "terminal/cp437.h"
#include "terminal/utf8.h"
#include "door_fixture.h"
#include "tests/support/screen.h"

namespace doortest {
namespace {

// Every cell of `a` and `b` alike: glyph and colours; the first difference, or empty.
// `blanks`: a blank shows only its background (a scroll's new blanks take the
// terminal's colour without its bright foreground).
std::string Difference(const Screen& a, const Screen& b, bool blanks = false) {
  for (int row = 1; row <= a.Rows(); ++row) {
    for (int column = 1; column <= a.Columns(); ++column) {
      const bool blank = blanks && a.Glyph(column, row) == U' ' && b.Glyph(column, row) == U' ' &&
                         !a.Reverse(column, row) && !b.Reverse(column, row);
      if (a.Glyph(column, row) != b.Glyph(column, row) ||
          (!blank && (a.Fg(column, row) != b.Fg(column, row) || a.Blink(column, row) != b.Blink(column, row))) ||
          a.Bg(column, row) != b.Bg(column, row) || a.Reverse(column, row) != b.Reverse(column, row)) {
        return "column " + std::to_string(column) + ", row " + std::to_string(row) + "\nfull:\n" + a.Dump() +
               "\nlean:\n" + b.Dump();
      }
    }
  }
  return std::string();
}

// The bytes as a VT terminal in UTF-8 gets them: the glyphs of bytes 128-255 in UTF-8,
// the rest as it is.
std::string AsVt(std::string_view bytes) {
  std::string text;
  for (const char byte : bytes) {
    const auto b = static_cast<std::uint8_t>(byte);
    if (b < 128) {
      text += byte;
      continue;
    }
    char utf8[4];
    text.append(utf8, static_cast<std::size_t>(EncodeUtf8(Cp437ToUnicode(b), utf8)));
  }
  return text;
}

// A direct chat in which both sides type: lines that wrap and scroll both panes, Enter,
// Backspace, Ctrl-F and Ctrl-B on each side, keys of both sides in turns and at once.
void ScriptTheChat() {
  fake::SetParams({"/door/chatdoor", "-s"});
  long at = 1000;
  const auto sysop = [&](std::string_view keys) {
    for (const char key : keys) fake::QueueKeys(std::string_view(&key, 1), at += 20);
  };
  const auto caller = [&](std::string_view keys) {
    for (const char key : keys) fake::QueueLine(std::string_view(&key, 1), at += 20);
  };
  sysop("Hallo Erika, wie geht's?\r");
  caller("Gut, danke! Und dir?\r");
  sysop("\x06\x06" "Farbe\x02 und Grund\r\x08\x08");
  caller("Tippfehlr\x08\x08" "er\r\x06" "Neue Farbe\x02\x02\r\x84\x94\x81");
  for (int i = 0; i < 6; ++i) {
    sysop("abcdefghij\r");
    caller("0123456789\r");
  }
  // Both at the same moment.
  fake::QueueKeys("xyz", at += 20);
  fake::QueueLine("uvw", at);
  fake::QueueKeys("\x1b", at + 1000);
}

struct Stream {
  std::string bytes;
  std::size_t screenFileAt = 0;  // where CHAT.ANS begins in it
};

// The full stream of the scripted chat, as the door sends it without ,lean.
Stream FullStream() {
  Stream stream;
  stream.bytes = fake::LineBytes();
  stream.screenFileAt = stream.bytes.find(kChatScreen);
  return stream;
}

class LeanLineTest : public DoorTest {};

TEST_F(LeanLineTest, EveryCellMatchesTheFullStreamAfterEveryByte) {
  ScriptTheChat();
  ASSERT_EQ(fake::Run(DoorMain), 0);
  const Stream full = FullStream();
  ASSERT_NE(full.screenFileAt, std::string::npos);

  static LeanState filter;
  LeanReset(filter);
  Screen fullDos, leanDos, fullVt, leanVt;
  std::string lean;
  for (std::size_t i = 0; i < full.bytes.size(); ++i) {
    const bool screenFile = i >= full.screenFileAt && i < full.screenFileAt + kChatScreen.size();
    LeanOut out;
    LeanByte(filter, static_cast<std::uint8_t>(full.bytes[i]), screenFile, out);
    const std::string_view sent(out.bytes, static_cast<std::size_t>(out.length));
    lean += sent;
    fullDos.Feed(full.bytes.substr(i, 1));
    leanDos.Feed(sent);
    fullVt.FeedUtf8(AsVt(full.bytes.substr(i, 1)));
    leanVt.FeedUtf8(AsVt(sent));
    const std::string dos = Difference(fullDos, leanDos);
    ASSERT_EQ(dos, "") << "DOS screen after byte " << i << " of " << full.bytes.size();
    const std::string vt = Difference(fullVt, leanVt);
    ASSERT_EQ(vt, "") << "VT screen after byte " << i << " of " << full.bytes.size();
  }
  EXPECT_LT(lean.size() * 2, full.bytes.size()) << "lean " << lean.size() << ", full " << full.bytes.size();

  // Holding: the stream in parts, each taken while holding and then let go, as the door
  // does while keys wait; the screens match at each end of a part, for fewer bytes.
  LeanReset(filter);
  Screen heldDos, heldVt, wholeDos, wholeVt;
  std::string held;
  const auto drain = [](const char* bytes, int count, void* context) {
    static_cast<std::string*>(context)->append(bytes, static_cast<std::size_t>(count));
  };
  constexpr std::size_t kPart = 97;
  for (std::size_t start = 0; start < full.bytes.size(); start += kPart) {
    std::string sent;
    LeanHold(filter);
    for (std::size_t i = start; i < full.bytes.size() && i < start + kPart; ++i) {
      const bool screenFile = i >= full.screenFileAt && i < full.screenFileAt + kChatScreen.size();
      LeanOut out;
      out.drain = drain;
      out.context = &sent;
      LeanByte(filter, static_cast<std::uint8_t>(full.bytes[i]), screenFile, out);
      sent.append(out.bytes, static_cast<std::size_t>(out.length));
    }
    LeanOut out;
    out.drain = drain;
    out.context = &sent;
    LeanPlaceCursor(filter, out);
    sent.append(out.bytes, static_cast<std::size_t>(out.length));
    held += sent;
    const std::string part = full.bytes.substr(start, kPart);
    wholeDos.Feed(part);
    wholeVt.FeedUtf8(AsVt(part));
    heldDos.Feed(sent);
    heldVt.FeedUtf8(AsVt(sent));
    ASSERT_EQ(Difference(wholeDos, heldDos), "") << "DOS screen after the part from byte " << start;
    ASSERT_EQ(Difference(wholeVt, heldVt), "") << "VT screen after the part from byte " << start;
  }
  EXPECT_LT(held.size(), lean.size()) << "held " << held.size() << ", lean " << lean.size();

  // The door on a lean line sends just that, for the same chat.
  SetUp();
  fake::LoadFossil({.lean = true});
  ScriptTheChat();
  ASSERT_EQ(fake::Run(DoorMain), 0);
  const std::string door = fake::LineBytes();
  Screen doorScreen;
  doorScreen.Feed(door);
  EXPECT_EQ(Difference(fullDos, doorScreen), "");
  // The door places the cursor before its waits, where the offline run had no waits.
  EXPECT_LE(door.size(), lean.size() + lean.size() / 4);
}

// With ,margins a pane scrolls by the terminal: a chat on a framed screen whose panes
// both scroll several times leaves the VT terminal's screen as the full stream does,
// for far fewer bytes than ,lean alone, also on a terminal that wraps at once in the
// last column; the margins set are reset in the same burst.
TEST_F(LeanLineTest, PanesScrollWithinTheTerminalsMargins) {
  // The sample's panes, in a frame drawn cell by cell over the whole screen.
  std::string frame = "\x1b[2J";
  for (int row = 1; row <= 24; ++row) {
    frame += "\x1b[" + std::to_string(row) + ";1H\x1b[0;1;34;40m";
    const bool pane = (row >= 3 && row <= 11) || (row >= 14 && row <= 22);
    for (int column = 1; column <= 80; ++column) {
      frame += pane && column >= 3 && column <= 78 ? ' ' : (column <= 2 || column >= 79 ? '\xb3' : '\xc4');
    }
  }
  frame += "\x1b[0;2;37;40m";
  // And the sample door's own chat screen.
  std::ifstream in(std::string(DOOR_SOURCE_DIR) + "/sample/door/CHAT.ANS", std::ios::binary);
  const std::string sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(sample.empty());
  for (const auto& [name, screen] : {std::pair<const char*, const std::string&>{"a drawn frame", frame},
                                      std::pair<const char*, const std::string&>{"the sample's CHAT.ANS", sample}}) {
    SCOPED_TRACE(name);
    const auto run = [&](fake::FossilSetup fossil) {
      SetUp();
      for (const auto& [key, value] : ConfigLines{{"SYSWIN-X1", "3"}, {"SYSWIN-X2", "78"}, {"SYSWIN-Y1", "3"},
                                                  {"SYSWIN-Y2", "11"}, {"USRWIN-X1", "3"}, {"USRWIN-X2", "78"},
                                                  {"USRWIN-Y1", "14"}, {"USRWIN-Y2", "22"}}) {
        SetKey(key, value);
      }
      fake::PutFile("/door/CHAT.ANS", screen);
      fake::LoadFossil(fossil);
      fake::SetParams({"/door/chatdoor", "-s"});
      long at = 1000;
      for (int line = 0; line < 60; ++line) {
        std::string text = "Zeile " + std::to_string(line) + (line % 5 == 0 ? "\x06" : "") + " mit etwas Text";
        if (line % 7 == 3) text += std::string(70, 'w');  // wraps
        text += "\r";
        for (const char key : text) {
          if (line % 2 == 0) {
            fake::QueueKeys(std::string_view(&key, 1), at += 20);
          } else {
            fake::QueueLine(std::string_view(&key, 1), at += 20);
          }
        }
      }
      fake::QueueKeys("\x1b", at + 1000);
      EXPECT_EQ(fake::Run(DoorMain), 0);
      return fake::LineBytes();
    };
    const std::string full = run({});
    const std::string lean = run({.lean = true});
    const std::string margins = run({.margins = true});
    const std::string sides = run({.sideMargins = true});
    Screen fullVt, leanVt, marginsVt, sidesVt;
    fullVt.FeedUtf8(AsVt(full));
    leanVt.FeedUtf8(AsVt(lean));
    marginsVt.FeedUtf8(AsVt(margins));
    sidesVt.FeedUtf8(AsVt(sides));
    EXPECT_EQ(Difference(fullVt, leanVt), "");
    EXPECT_EQ(Difference(fullVt, marginsVt, true), "");
    EXPECT_EQ(Difference(fullVt, sidesVt, true), "");
    // And on a terminal that wraps at once in the last column (SyncTERM's way).
    Screen fullAtOnce, marginsAtOnce, sidesAtOnce;
    fullAtOnce.Feed(full);
    marginsAtOnce.Feed(margins);
    sidesAtOnce.Feed(sides);
    EXPECT_EQ(Difference(fullAtOnce, marginsAtOnce, true), "");
    EXPECT_EQ(Difference(fullAtOnce, sidesAtOnce, true), "");
    for (const auto& [kind, stream] : {std::pair<const char*, const std::string&>{"margins", margins},
                                       std::pair<const char*, const std::string&>{"left and right too", sides}}) {
      SCOPED_TRACE(kind);
      const bool side = &stream == &sides;
      std::size_t sets = 0;
      std::size_t resets = 0;
      for (std::size_t at = stream.find("\x1b["); at != std::string::npos; at = stream.find("\x1b[", at + 1)) {
        const std::size_t end = stream.find_first_not_of("0123456789;", at + 2);
        if (end == std::string::npos || stream[end] != 'r') continue;
        if (end == at + 2) {
          ++resets;
          continue;
        }
        ++sets;
        // Left and right margins set just before, the others, a position on the band's
        // last row and its line feeds (with left and right margins a scroll up), all reset.
        const std::string_view lr = "\x1b[?69h\x1b[3;78s";
        EXPECT_EQ(at >= lr.size() && stream.compare(at - lr.size(), lr.size(), lr) == 0, side);
        if (side) {
          // A scroll up within them.
          const std::size_t scroll = stream.find_first_not_of("0123456789", end + 3);
          ASSERT_NE(scroll, std::string::npos);
          EXPECT_EQ(stream.compare(end + 1, 2, "\x1b["), 0);
          const std::string_view reset = "S\x1b[s\x1b[?69l\x1b[r";
          EXPECT_EQ(stream.compare(scroll, reset.size(), reset), 0) << "reset at once";
          continue;
        }
        const std::size_t feeds = stream.find_first_not_of("0123456789;H\x1b[", end + 1);
        ASSERT_NE(feeds, std::string::npos);
        EXPECT_EQ(stream.compare(stream.find_first_not_of('\n', feeds), 3, "\x1b[r"), 0) << "reset at once";
      }
      EXPECT_GE(sets, 4u) << "both panes scroll by the terminal";
      EXPECT_EQ(resets, sets);
    }
    // The scrolls are most of what ,lean sends here; with margins each costs little more
    // than the frame's columns of its new rows, with left and right margins not even those.
    EXPECT_LT(margins.size() * 4, lean.size() * 3) << "margins " << margins.size() << ", lean " << lean.size();
    EXPECT_LT(sides.size(), margins.size());
    const auto frameCells = [&](const std::string& stream) {
      const std::size_t first = stream.find("\x1b[?69h");
      const std::size_t from = first == std::string::npos ? stream.find("\x1b[3;11r") : first;
      return std::count_if(stream.begin() + static_cast<long>(from), stream.end(),
                           [](char c) { return c == '\xb3' || c == '\xba'; });
    };
    EXPECT_GT(frameCells(margins), 0) << "the scrolls erase the frame's columns";
    EXPECT_EQ(frameCells(sides), 0) << "the frame's columns stay where they are";
  }
}

// The cases that leave the filter unsure, one by one, each with what follows it: every
// cell matches after every byte, and what follows goes out in full (a whole position, the
// colour again, every character) until the filter is sure again.
TEST_F(LeanLineTest, UnsureAfterWhatItCannotFollow) {
  struct Case {
    const char* name;
    std::string before;      // the door's bytes
    std::string screenFile;  // then these from a screen file
    std::string after;       // then the door's again
    std::string want;        // what goes out from the screen file on
  };
  const std::string pen = "\x1b[0;1;36;40m";
  const std::string setup = "\x1b[5;10H" + pen + "abc";
  const std::string again = "\x1b[5;10H" + pen + "abc";
  const Case cases[] = {
      {"a screen file's position: sure of the cursor, not of the colour", setup, "\x1b[5;12H",
       "\x1b[5;13H" + pen + "d", "\x1b[5;12H\x1b[C" + pen + "d"},
      {"a sequence cut short by another", setup + "\x1b[0\x1b[;36", "", "\x1b[5;10H" + pen + "abc",
       "\x1b[5;10H" + pen + "abc"},
      {"a caller's name with an ESC of its own", setup + "Eri\x1b", "", "ka\x1b[5;10H" + pen + "abc",
       "\x1b" "ka\x1b[5;10H" + pen + "abc"},
      {"a screen file sets a colour", setup, "\x1b[0;31m", "\x1b[5;13H" + pen + "d",
       "\x1b[0;31m\x1b[5;13H" + pen + "d"},
      {"a screen file ends inside a sequence", setup, "\x1b[5;", "20H" + pen + "e", "\x1b[5;20H" + pen + "e"},
      {"a clear", setup + "\x1b[2J", "", again, again},
      {"an erase: the cells again", setup + "\x1b[5;10H\x1b[K", "", again, "abc"},
      {"a line end", setup + "\r\nxy", "", "\x1b[6;2H" + pen + "xy", "\x1b[6;2H" + pen + "xy"},
      {"the last column: a whole position", "\x1b[5;79H" + pen + "ab", "", "\x1b[5;79H" + pen + "ab",
       "\x1b[5;80Hb"},
      {"the screen's last cell", "\x1b[24;1H" + pen + "top\x1b[25;80H" + pen + "z", "", "\x1b[24;1H" + pen + "top",
       "\x1b[24H" + pen + "top"},
      {"a bright background without reset", setup + "\x1b[5;1;33;44m", "", again, again},
      {"a sequence it does not know", setup + "\x1b[s\x1b[1;1Hq\x1b[u", "", again, again},
      {"a row 0 position", setup + "\x1b[0;1H\x1b[K", "", again, again},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    static LeanState filter;
    LeanReset(filter);
    Screen full, lean;
    std::string sent;
    const std::string all = c.before + c.screenFile + c.after;
    for (std::size_t i = 0; i < all.size(); ++i) {
      const bool screenFile = i >= c.before.size() && i < c.before.size() + c.screenFile.size();
      LeanOut out;
      LeanByte(filter, static_cast<std::uint8_t>(all[i]), screenFile, out);
      full.Feed(all.substr(i, 1));
      const std::string_view bytes(out.bytes, static_cast<std::size_t>(out.length));
      lean.Feed(bytes);
      if (i >= c.before.size()) sent += bytes;
      ASSERT_EQ(Difference(full, lean), "") << "after byte " << i;
    }
    EXPECT_EQ(sent, c.want);
  }
}

// The shortcuts, and the bytes of one typed character in the chat.
TEST_F(LeanLineTest, ShortestBytesForWhatChanges) {
  struct Case {
    const char* name;
    std::string after;  // after "ESC[5;10H" pen "abc": cursor at column 13 of row 5
    std::string want;
    bool margins = false;
  };
  const std::string pen = "\x1b[0;1;36;40m";
  const Case cases[] = {
      {"the next character", "\x1b[5;13H" + pen + "d", "d"},
      {"one to the left", "\x1b[5;12H" + pen + "X", "\bX"},
      {"the row's start", "\x1b[5;1H" + pen + "X", "\rX"},
      {"the next row's start", "\x1b[6;1H" + pen + "X", "\r\nX"},
      {"the next row, column 10", "\x1b[6;10H" + pen + "X", "\r\n\x1b[9CX"},
      {"further right", "\x1b[5;20H" + pen + "X", "\x1b[7CX"},
      {"another row", "\x1b[9;10H" + pen + "X", "\x1b[9;10HX"},
      {"rows down, the same column", "\x1b[9;13H" + pen + "X", "\x1b[4BX"},
      {"a row up, one to the left", "\x1b[4;12H" + pen + "X", "\x1b[A\bX"},
      {"another colour", "\x1b[5;13H\x1b[0;33;44mX", "\x1b[0;33;44mX"},
      {"another colour, bright as well: the colour alone", "\x1b[5;13H\x1b[0;1;33;40mX", "\x1b[33mX"},
      {"both colours, bright as well", "\x1b[5;13H\x1b[0;1;33;44mX", "\x1b[33;44mX"},
      {"the same colour said otherwise", "\x1b[5;13H\x1b[0;36;1;40mX", "X"},
      {"a cell that holds it", "\x1b[5;10H" + pen + "a" + "\x1b[5;14H" + pen + "X", "\x1b[CX"},
      {"a known cell on the way: written again, not skipped", "\x1b[5;10H" + pen + "X" + "\x1b[5;12H" + pen + "Y",
       "\x1b[3DXbY"},
      {"a typed blank over a blank", "\x1b[5;13H" + pen + " " + "\x1b[5;13H" + pen + " " + "\x1b[5;14H" + pen + "X",
       " X"},
      {"with margins, a blank over one of another colour on its background", "\x1b[5;13H" + pen + " " +
       "\x1b[5;13H\x1b[0;33;40m " + "\x1b[5;14H" + pen + "X", " X", true},
      {"without margins its colour is sent", "\x1b[5;13H" + pen + " " + "\x1b[5;13H\x1b[0;33;40m " +
       "\x1b[5;14H" + pen + "X", " \b\x1b[0;33;40m \x1b[0;1;36;40mX"},
      {"a moved cursor, placed before a wait", "\x1b[7;1H", "\x1b[7H"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    static LeanState filter;
    LeanReset(filter, c.margins);
    std::string sent;
    const std::string all = "\x1b[5;10H" + pen + "abc" + c.after;
    for (std::size_t i = 0; i < all.size(); ++i) {
      LeanOut out;
      LeanByte(filter, static_cast<std::uint8_t>(all[i]), false, out);
      if (i >= all.size() - c.after.size()) sent.append(out.bytes, static_cast<std::size_t>(out.length));
    }
    LeanOut out;
    LeanPlaceCursor(filter, out);
    sent.append(out.bytes, static_cast<std::size_t>(out.length));
    EXPECT_EQ(sent, c.want);
  }
}

}  // namespace
}  // namespace doortest
