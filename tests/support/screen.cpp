// The tests' PC screen: code page 437 bytes turned into UTF-8 glyphs for libvterm, with
// escape sequences and the acting control codes passed through, and cells read back as
// PC colour numbers. Owns one emulator per Screen.

#include "tests/support/screen.h"

#include <vterm.h>

#include <cstdio>
#include <stdexcept>

#include "terminal/cp437.h"
#include "terminal/utf8.h"

namespace {

// ANSI colour index 0-7 to the PC colour number.
constexpr int kPcColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int CountBell(void* user) {
  ++*static_cast<int*>(user);
  return 1;
}

const VTermScreenCallbacks kCallbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = nullptr,
    .bell = CountBell,
    .resize = nullptr,
    .sb_pushline = nullptr,
    .sb_popline = nullptr,
};

// The control codes that act on the PC screen; every other byte shows its glyph.
bool Acts(unsigned char byte) {
  return byte == 7 || byte == 8 || byte == 9 || byte == 10 || byte == 13 || byte == 27;
}

std::string Utf8(char32_t character) {
  char out[4];
  const int n = EncodeUtf8(character, out);
  return std::string(out, static_cast<size_t>(n));
}

int PcColor(const VTermColor& color, int fallback) {
  if (!VTERM_COLOR_IS_INDEXED(&color) || color.indexed.idx >= 16) return fallback;
  const int index = color.indexed.idx;
  return kPcColor[index & 7] + (index >= 8 ? 8 : 0);
}

VTermScreenCell CellOf(VTermScreen* screen, int column, int row) {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
  return cell;
}

}  // namespace

Screen::Screen(int columns, int rows) : columns_(columns), rows_(rows) {
  vt_ = vterm_new(rows, columns);
  if (!vt_) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &kCallbacks, &bells_);
  vterm_screen_reset(screen_, 1);
}

Screen::~Screen() { vterm_free(vt_); }

void Screen::Write(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

void Screen::FeedUtf8(std::string_view bytes) { Write(bytes); }

void Screen::Feed(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (escape_ == Escape::Start) {
      // ESC and one more byte; '[' opens a control sequence.
      out += c;
      escape_ = byte == '[' ? Escape::Csi : Escape::None;
      sequence_.clear();
      continue;
    }
    if (escape_ == Escape::Csi) {
      if (byte < 0x20) {
        out += c;  // a control code inside a sequence acts and the sequence goes on
        continue;
      }
      if (byte < 0x40) {
        out += c;
        sequence_ += c;
        continue;
      }
      escape_ = Escape::None;
      if (byte < 0x7F) {
        out += c;
        // ANSI.SYS homes the cursor when it clears the screen.
        if (byte == 'J' && sequence_ == "2") out += "\x1b[H";
        if (sequence_ == "?7" && (byte == 'h' || byte == 'l')) autoWrap_ = byte == 'h';
        continue;
      }
      // Any other byte breaks the sequence off (CAN tells the emulator) and shows.
      out += '\x18';
    }
    if (byte == 27) {
      escape_ = Escape::Start;
      out += c;
    } else if (Acts(byte)) {
      out += c;
    } else {
      // The PC moves on to the next line as soon as the last column is written, and
      // scrolls at the bottom right; the emulator would wait for the next character.
      Write(out);
      out.clear();
      const bool lastColumn = CursorColumn() == columns_;
      out += Utf8(Cp437ToUnicode(byte));
      if (autoWrap_ && lastColumn) out += "\r\n";
    }
  }
  Write(out);
}

void Screen::Check(int column, int row) const {
  if (column < 1 || column > columns_ || row < 1 || row > rows_)
    throw std::out_of_range("Screen cell " + std::to_string(column) + "," + std::to_string(row));
}

char32_t Screen::Glyph(int column, int row) const {
  Check(column, row);
  const VTermScreenCell cell = CellOf(screen_, column, row);
  return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

int Screen::Byte(int column, int row) const { return Cp437FromUnicode(Glyph(column, row)); }

std::string Screen::Text(int column, int row, int length) const {
  std::string text;
  for (int i = 0; i < length; ++i) text += Utf8(Glyph(column + i, row));
  return text;
}

std::string Screen::Row(int row) const {
  int last = columns_;
  while (last >= 1 && Glyph(last, row) == U' ') --last;
  return Text(1, row, last);
}

int Screen::Fg(int column, int row) const {
  Check(column, row);
  const VTermScreenCell cell = CellOf(screen_, column, row);
  return PcColor(cell.fg, 7) | (cell.attrs.bold ? 8 : 0);
}

int Screen::Bg(int column, int row) const {
  Check(column, row);
  return PcColor(CellOf(screen_, column, row).bg, 0);
}

bool Screen::Reverse(int column, int row) const {
  Check(column, row);
  return CellOf(screen_, column, row).attrs.reverse != 0;
}

bool Screen::Blink(int column, int row) const {
  Check(column, row);
  return CellOf(screen_, column, row).attrs.blink != 0;
}

int Screen::CursorColumn() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

int Screen::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

std::string Screen::Dump() const {
  std::string dump = "cursor at column " + std::to_string(CursorColumn()) + ", row " +
                     std::to_string(CursorRow()) + "\n";
  for (int row = 1; row <= rows_; ++row) {
    char number[16];
    std::snprintf(number, sizeof number, "%2d|", row);
    dump += number + Row(row) + "\n";
  }
  return dump;
}

ScreenColors ColorsAfter(std::string_view local) {
  Screen screen;
  screen.Feed(local);
  const int column = screen.CursorColumn();
  const int row = screen.CursorRow();
  screen.Feed("#");
  return {screen.Fg(column, row), screen.Bg(column, row)};
}
