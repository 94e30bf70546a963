#pragma once
// The lean line (the FOSSIL option ,lean): what the door sends to the caller, with the
// sequences left out or made shorter that would change nothing on the caller's screen:
// a colour that is already set, a cursor that is already there, a character that is
// already in its cell in its colour; a cursor move becomes the shortest one that gets
// there (CR, CR LF, BS, a relative move). The filter knows only what it sent itself:
// bytes from the screen files, a clear, any control code or sequence it does not know
// (and one cut short by another byte), and the start leave it unsure, and it sends every
// byte as it comes until a cursor position makes it sure again; after an erase it sends
// the erased cells' characters again. Its output leaves the caller's screen cell for
// cell as the full stream leaves it after every byte; while it holds (the door has more
// keys to take at once), the characters it would send wait in its cells until it stops
// holding, and only the cells that then differ go out. Pure: the caller owns the state.

#include <cstdint>

constexpr int kLeanColumns = 80;
constexpr int kLeanRows = 25;
constexpr int kLeanColors = 32;       // colour sequences told apart at once
constexpr int kLeanSequenceMax = 32;  // the longest sequence taken apart
constexpr int kLeanOutMax = 256;
constexpr std::uint8_t kLeanColorOther = 0x80;

struct LeanCell {
  std::uint8_t glyph = 0;
  std::uint8_t color = 0;  // the colour's number, 0: not known
  bool erased = false;     // a blank the terminal made (a scroll): only its background shows
};

struct LeanState {
  // Where the full stream has the cursor, and where the caller's terminal has it;
  // 0: not known (then both are the same unknown place).
  int column = 0, row = 0;
  int sentColumn = 0, sentRow = 0;
  // The colour of the full stream and of the terminal, as numbers of `colors`; 0: not
  // known.
  std::uint8_t color = 0, sentColor = 0;
  // Each colour sequence that sets every attribute (it begins with a reset), by number.
  char colors[kLeanColors][kLeanSequenceMax] = {};
  std::uint8_t colorLength[kLeanColors] = {};
  int colorCount = 0;
  // Of each colour: its background (-1: the terminal's own) and whether a blank in it
  // shows nothing but that background (no blink, underline, reverse or the like).
  int colorBackground[kLeanColors] = {};
  bool colorPlain[kLeanColors] = {};
  // Of each colour whose sequence holds only a reset, bold (1), faint (2), blink (5) and
  // colours: its foreground (-1: the terminal's own) and those attributes as bits 0-2;
  // kLeanColorOther for any other. Between two colours of the same attributes only
  // the colours that differ need to be sent.
  int colorForeground[kLeanColors] = {};
  std::uint8_t colorFlags[kLeanColors] = {};
  // The terminal has scrolling margins (DECSTBM): a region of rows whose new content is
  // mostly its old content moved up is scrolled by the terminal; the filter then also
  // follows the cells that screen files write.
  bool margins = false;
  // It has left and right margins too (DECLRMM, DECSLRM): the region scrolled is only as
  // wide as what changes in it, so that a frame beside it stays where it is.
  bool sideMargins = false;
  LeanCell cells[kLeanRows][kLeanColumns] = {};
  // While holding: what the full stream has put into a cell that the terminal has not
  // got yet (colour 0: nothing).
  bool holding = false;
  int held = 0;
  LeanCell pending[kLeanRows][kLeanColumns] = {};
  // Unsure of the terminal: every byte goes out as it comes, until a cursor position of
  // the door's makes the filter sure again.
  bool passthrough = false;
  // The escape sequence being read: its bytes and how many of them went out already.
  char sequence[kLeanSequenceMax] = {};
  int sequenceLength = 0;
  int sequenceSent = 0;
};

// What goes on the line: gathered here; when it is full, `drain` takes it (without a
// drain the rest is dropped, which never happens for one byte without holding).
struct LeanOut {
  char bytes[kLeanOutMax];
  int length = 0;
  void (*drain)(const char* bytes, int count, void* context) = nullptr;
  void* context = nullptr;
};

// Back to the start: nothing known; `margins` and `sideMargins` as above (the second
// only with the first).
void LeanReset(LeanState& state, bool margins = false, bool sideMargins = false);
// One byte the door would send; `screenFile`: it comes from a screen file. `out` gets
// what goes on the line for it (often nothing).
void LeanByte(LeanState& state, std::uint8_t byte, bool screenFile, LeanOut& out);
// Before a wait: what is held goes out, and the cursor goes where the full stream has
// it, so the caller sees it there. Holding ends.
void LeanPlaceCursor(LeanState& state, LeanOut& out);
// From now on the characters wait in the cells until LeanPlaceCursor, or until a byte
// that the filter must send as it comes.
void LeanHold(LeanState& state);
// After LeanPlaceCursor: the full stream's bytes went out in place of the filter's; the
// screen is the same, the cursor where the full stream has it and its colour the full
// stream's.
void LeanFullStreamSent(LeanState& state);
// True when the terminal has the full stream's colour (both known, or both not).
bool LeanColorInPlace(const LeanState& state);
