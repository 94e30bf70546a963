#pragma once
// The lean line (the FOSSIL option ,lean): what the door sends to the caller, with the
// sequences left out or made shorter that would change nothing on the caller's screen:
// a colour that is already set, a cursor that is already there, a character that is
// already in its cell in its colour; a cursor move becomes the shortest one that gets
// there (CR, CR LF, BS, a relative move). The filter knows only what it sent itself:
// bytes from the screen files, a clear, an erase, any control code or sequence it does
// not know, and the start leave it unsure, and it sends everything as it comes until a
// cursor position makes it sure again. Its output leaves the caller's screen cell for
// cell as the full stream leaves it after every byte. Pure: the caller owns the state.

#include <cstdint>

constexpr int kLeanColumns = 80;
constexpr int kLeanRows = 25;
constexpr int kLeanColors = 32;       // colour sequences told apart at once
constexpr int kLeanSequenceMax = 32;  // the longest sequence taken apart
constexpr int kLeanOutMax = 2 * kLeanSequenceMax + 16;

struct LeanCell {
  std::uint8_t glyph = 0;
  std::uint8_t color = 0;  // the colour's number, 0: not known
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
  LeanCell cells[kLeanRows][kLeanColumns] = {};
  // The escape sequence being read: its bytes and how many of them went out already.
  char sequence[kLeanSequenceMax] = {};
  int sequenceLength = 0;
  int sequenceSent = 0;
};

// What one byte gives for the line.
struct LeanOut {
  char bytes[kLeanOutMax];
  int length = 0;
};

// Back to the start: nothing known.
void LeanReset(LeanState& state);
// One byte the door would send; `screenFile`: it comes from a screen file. `out` gets
// what goes on the line for it (often nothing).
void LeanByte(LeanState& state, std::uint8_t byte, bool screenFile, LeanOut& out);
// Before a wait: the cursor goes where the full stream has it, so the caller sees it
// there.
void LeanPlaceCursor(LeanState& state, LeanOut& out);
