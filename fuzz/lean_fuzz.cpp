// Fuzz target: the lean line's filter against the full stream. Any bytes, some of them
// marked as a screen file's, go through the filter, with pieces the chat makes among
// them: a framed screen, a pane's scroll, a typed line. Without margins both streams
// are read by the console's model of the PC screen (the same ANSI.SYS reading as the
// terminal renderer) and their cells must match after every byte, or, while the filter
// holds, after each let-go. With margins (the terminal scrolls within them) the filter
// always holds, and both streams are read by libvterm as a VT terminal shows them; the
// cells must match after each let-go, a blank showing only its background, and no
// margins may be left set. The filter's output for one byte fits its buffer when it
// does not hold.
//
// Input: the first byte chooses holding (bit 0), margins (bit 1) and left and right
// margins as well (bit 2, with bit 1); then pieces, each
// a control byte and its bytes: bit 6 set, a piece of the chat's (bits 0-1: a framed
// screen, a pane's scroll, a typed line; its numbers from the next bytes); otherwise
// the length in bits 0-5, a screen file's bytes when bit 7 is set.

#include <cstdint>
#include <string>
#include <string_view>

#include "doorio/lean_output.h"
#include "fuzz/fuzz_input.h"
#include "sysopcon/door_screen.h"
#include "terminal/cp437.h"
#include "terminal/utf8.h"
#include "tests/support/screen.h"

namespace {

void Append(const char* bytes, int count, void* context) {
  static_cast<std::string*>(context)->append(bytes, static_cast<std::size_t>(count));
}

bool SameCells(const DoorScreen& a, const DoorScreen& b) {
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      if (!(a.cells[row][column] == b.cells[row][column])) return false;
    }
  }
  return true;
}

// Cell for cell; a blank shows only its background.
bool SameCells(const Screen& a, const Screen& b) {
  for (int row = 1; row <= a.Rows(); ++row) {
    for (int column = 1; column <= a.Columns(); ++column) {
      const bool blank = a.Glyph(column, row) == U' ' && b.Glyph(column, row) == U' ' && !a.Reverse(column, row) &&
                         !b.Reverse(column, row);
      if (a.Glyph(column, row) != b.Glyph(column, row) || a.Bg(column, row) != b.Bg(column, row) ||
          a.Reverse(column, row) != b.Reverse(column, row)) {
        return false;
      }
      if (!blank && (a.Fg(column, row) != b.Fg(column, row) || a.Blink(column, row) != b.Blink(column, row))) {
        return false;
      }
    }
  }
  return true;
}

// Code page 437 as a VT terminal in UTF-8 gets it.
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

std::string Goto(int column, int row) { return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H"; }

std::string Color(int pick) {
  static const char* const kColors[] = {"\x1b[0;1;33;40m", "\x1b[0;1;36;44m", "\x1b[0;2;37;40m", "\x1b[0;1;31;41m",
                                        "\x1b[5;1;33;44m", "\x1b[0;7;32;40m"};
  return kColors[pick % 6];
}

// A piece the chat makes; `screenFile` says whether it comes from a screen file.
std::string ChatPiece(fuzz::Input& in, bool& screenFile) {
  const int kind = in.Below(3);
  screenFile = kind == 0;
  std::string bytes;
  if (kind == 0) {
    // A screen drawn over every cell, in a colour or two, with a frame.
    bytes = "\x1b[2J";
    const std::string glyphs = in.Bytes(4) + "    ";
    for (int row = 1; row <= 24; ++row) {
      bytes += Goto(1, row) + Color(in.Below(3));
      for (int column = 1; column <= 80; ++column) {
        const char glyph = glyphs[(row + column) % glyphs.size()];
        bytes += static_cast<std::uint8_t>(glyph) < 32 ? ' ' : glyph;
      }
    }
    return bytes;
  }
  const int x1 = 1 + in.Below(40);
  const int x2 = x1 + in.Below(80 - x1 + 1);
  const int y1 = 1 + in.Below(20);
  const int y2 = y1 + 2 + in.Below(24 - y1 - 1);
  const std::string color = Color(in.Byte());
  if (kind == 1) {
    // What the chat sends when a pane scrolls: its last two lines at the top, the rest
    // blank, each blank a write of its own.
    const std::string top = in.Bytes(static_cast<std::size_t>(in.Below(x2 - x1 + 2)));
    const std::string next = in.Bytes(static_cast<std::size_t>(in.Below(x2 - x1 + 2)));
    bytes = color;
    for (int row = y1; row <= y2; ++row) {
      bytes += Goto(x1, row) + std::string(static_cast<std::size_t>(x2 - x1 + 1), ' ');
      if (row <= y1 + 1) {
        bytes += Goto(x1, row);
        for (const char c : row == y1 ? top : next) bytes += static_cast<std::uint8_t>(c) < 32 ? 'x' : c;
      }
    }
    return bytes;
  }
  // A typed line: each key with its colour and position.
  const std::string keys = in.Bytes(static_cast<std::size_t>(in.Below(x2 - x1 + 2)));
  int column = x1;
  for (const char key : keys) {
    bytes += color + Goto(column, y1) + (static_cast<std::uint8_t>(key) < 32 ? ' ' : key);
    if (++column > x2) break;
  }
  return bytes;
}

// libvterm itself breaks on a sequence of more than 16 parameters or sub-parameters;
// the door sends none: past the eighth separator of a sequence, a separator becomes 0.
void KeepVtWhole(std::string& bytes) {
  int state = 0;  // 0: text, 1: after ESC, 2: in a control sequence
  int separators = 0;
  for (char& byte : bytes) {
    const auto b = static_cast<std::uint8_t>(byte);
    if (state == 2 && (b == ';' || b == ':') && ++separators > 8) byte = '0';
    if (state == 2 && (b < 0x30 || b > 0x3F)) state = 0;
    if (state == 1) {
      state = b == '[' ? 2 : 0;
      separators = 0;
    } else if (b == 27) {
      state = 1;
    }
  }
}

LeanState filter;
DoorScreen full;
DoorScreen lean;

// Every margin set is reset in the same let-go, and the mode of left and right margins
// is off again.
bool MarginsReset(const std::string& sent) {
  bool set = false;
  for (std::size_t at = sent.find("\x1b["); at != std::string::npos; at = sent.find("\x1b[", at + 1)) {
    const std::size_t end = sent.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || sent[end] != 'r') continue;
    set = end != at + 2;
  }
  const std::size_t sides = sent.rfind("\x1b[?69h");
  return !set && (sides == std::string::npos || sent.find("\x1b[s\x1b[?69l", sides) != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t first = in.Byte();
  const bool margins = (first & 2) != 0;
  const bool hold = margins || (first & 1) != 0;
  LeanReset(filter, margins, (first & 4) != 0);
  DoorScreenStart(full);
  DoorScreenStart(lean);
  Screen fullVt;
  Screen leanVt;
  std::string sent;
  while (in.Left() > 0) {
    const std::uint8_t control = in.Byte();
    bool screenFile = (control & 0x80) != 0;
    std::string piece = (control & 0x40) != 0 ? ChatPiece(in, screenFile) : in.Bytes(control & 0x3F);
    if (margins) KeepVtWhole(piece);
    if (hold) LeanHold(filter);
    std::string let;
    for (const char byte : piece) {
      LeanOut out;
      if (hold) {
        out.drain = Append;
        out.context = &sent;
      }
      LeanByte(filter, static_cast<std::uint8_t>(byte), screenFile, out);
      FUZZ_CHECK(out.length <= kLeanOutMax);
      sent.append(out.bytes, static_cast<std::size_t>(out.length));
      if (margins) {
        let += sent;
      } else {
        DoorScreenFeed(full, std::string_view(&byte, 1));
        DoorScreenFeed(lean, sent);
      }
      sent.clear();
      if (!hold) FUZZ_CHECK(SameCells(full, lean));
    }
    LeanOut out;
    out.drain = Append;
    out.context = &sent;
    LeanPlaceCursor(filter, out);
    sent.append(out.bytes, static_cast<std::size_t>(out.length));
    if (margins) {
      let += sent;
      FUZZ_CHECK(MarginsReset(let) || !MarginsReset(piece));
      fullVt.FeedUtf8(AsVt(piece));
      leanVt.FeedUtf8(AsVt(let));
      FUZZ_CHECK(SameCells(fullVt, leanVt));
    } else {
      DoorScreenFeed(lean, sent);
      FUZZ_CHECK(SameCells(full, lean));
    }
    sent.clear();
  }
  return 0;
}
