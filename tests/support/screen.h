#pragma once
// A PC text screen for tests, read back cell by cell: a libvterm emulator fed the code
// page 437 bytes and ANSI sequences that the door writes (as ANSI.SYS would show them),
// or UTF-8 as a real terminal receives it. Columns and rows are 1-based.

#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

// One emulated screen of `columns` x `rows`.
class Screen {
 public:
  explicit Screen(int columns = 80, int rows = 25);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Code page 437 bytes: 32-255 and the control codes without a meaning on the PC
  // screen show as their glyphs; ESC sequences, CR, LF, BS, TAB and BEL act. An escape
  // sequence may be split over several calls. As on DOS, ESC[2J also homes the cursor,
  // and writing the last column moves the cursor to the next line at once (scrolling
  // at the bottom right) unless ESC[?7l switched wrapping off.
  void Feed(std::string_view bytes);
  // UTF-8 as a terminal gets it, passed on unchanged (the emulator's own wrapping).
  void FeedUtf8(std::string_view bytes);

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  // UTF-8 of `length` cells from (column, row) on; an empty cell is a blank.
  std::string Text(int column, int row, int length) const;
  // The whole row as UTF-8 without its trailing blanks.
  std::string Row(int row) const;
  // The character of one cell (a blank for an empty one).
  char32_t Glyph(int column, int row) const;
  // The code page 437 byte of one cell, -1 when the character has none.
  int Byte(int column, int row) const;
  // The PC colour numbers of one cell: foreground 0-15 (bold adds 8), background 0-7
  // (8-15 only from the bright ANSI backgrounds). The defaults read as 7 on 0.
  int Fg(int column, int row) const;
  int Bg(int column, int row) const;
  bool Reverse(int column, int row) const;
  bool Blink(int column, int row) const;
  // The cursor, 1-based.
  int CursorColumn() const;
  int CursorRow() const;
  // BEL characters received.
  int Bells() const { return bells_; }
  // Every row, numbered, with the cursor position: for failure messages.
  std::string Dump() const;

 private:
  // Throws std::out_of_range for a cell off the screen.
  void Check(int column, int row) const;
  void Write(std::string_view bytes);

  enum class Escape { None, Start, Csi };

  VTerm* vt_;
  VTermScreen* screen_;
  int columns_;
  int rows_;
  int bells_ = 0;
  Escape escape_ = Escape::None;
  bool autoWrap_ = true;
  std::string sequence_;  // the CSI sequence being read
};

// The PC colours (text, background) that the next character on the sysop's screen
// would get after `local`, the bytes shown so far: the plain console's colours as the
// sysop sees them.
struct ScreenColors {
  int text = 7;
  int background = 0;
};
ScreenColors ColorsAfter(std::string_view local);
