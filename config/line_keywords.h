#pragma once
// The scan of the optional keywords of TOVAK.CFG: such a keyword counts only where it
// begins a line (after blanks or tabs) as a word of its own, so that no value and no
// other keyword's letters can stand for it. Fed the file's bytes in order; owns no
// state (the caller holds the LineScan) and reads no file.

#include <cstdint>

#include "platform/counted_string.h"

// The most keywords one scan looks for: every optional keyword of the table.
constexpr int kLineKeywordsMax = 8;

// One scan in progress, and what it found: for each keyword its first line's value.
struct LineScan {
  const char* keywords[kLineKeywordsMax] = {};
  int count = 0;
  bool found[kLineKeywordsMax] = {};
  Text values[kLineKeywordsMax];
  long at[kLineKeywordsMax] = {};  // the offset of the keyword's first letter
  // The line being read.
  enum class Phase { LineStart, Word, Blanks, Value, Skip, Ended } phase = Phase::LineStart;
  char word[16] = {};
  int wordLength = 0;  // past sizeof word: no keyword
  long wordAt = 0;
  int matched = -1;  // the keyword whose value is being read
  Text value;        // its value so far
  long offset = 0;   // of the next byte fed
};

// A scan for `keyword` (upper case) next to those added before.
void LineScanAdd(LineScan& scan, const char* keyword);
// The next `count` bytes of the file. A Ctrl-Z ends the text.
void LineScanFeed(LineScan& scan, const std::uint8_t* bytes, int count);
// The file has ended: a value that ran to its last byte is taken.
void LineScanFinish(LineScan& scan);
// The index of `keyword` (any case) among the scan's keywords, -1 when it has none.
int LineScanIndex(const LineScan& scan, const Text& keyword);
