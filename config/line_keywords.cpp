/*
 * Finds keywords at line starts by running each byte through a state machine whose whole state
 * lies in the caller's LineScan, so a word or value may be split between two blocks. Keywords are
 * added first, the blocks are then fed in file order, and the finish call closes a last line that
 * has no line end. FeedByte gathers a line's first word and then its value; Take stores the value
 * with the word's offset.
 */
#include "config/line_keywords.h"

#include <string_view>

namespace {

constexpr std::uint8_t kBlank = ' ';
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kCtrlZ = 26;
constexpr int kWordMax = static_cast<int>(sizeof(LineScan{}.word));

std::uint8_t UpperCase(std::uint8_t ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<std::uint8_t>(ch - 'a' + 'A') : ch;
}

bool Spacing(std::uint8_t ch) { return ch == kBlank || ch == kTab; }

// The keyword that the word of the line spells, -1 for none.
int MatchWord(const LineScan& scan) {
  // A length of 17 marks a word too long for the 16-byte array; the view below would otherwise
  // reach past its end.
  if (scan.wordLength > kWordMax) return -1;
  const std::string_view word(scan.word, static_cast<std::size_t>(scan.wordLength));
  for (int i = 0; i < scan.count; ++i) {
    if (word == scan.keywords[i]) return i;
  }
  return -1;
}

// The keyword's first line holds its value; a later line of it changes nothing.
void Take(LineScan& scan, int index, const Text& value) {
  if (index < 0 || scan.found[index]) return;
  scan.found[index] = true;
  scan.values[index] = value;
  scan.at[index] = scan.wordAt;
}

// A line end, a Ctrl-Z or the file's end: what the line held is done.
void EndLine(LineScan& scan) {
  // A line that holds the keyword alone counts as found, with an empty value.
  if (scan.phase == LineScan::Phase::Word) Take(scan, MatchWord(scan), Text());
  if (scan.phase == LineScan::Phase::Blanks) Take(scan, scan.matched, Text());
  if (scan.phase == LineScan::Phase::Value) Take(scan, scan.matched, scan.value);
}

void FeedByte(LineScan& scan, std::uint8_t ch) {
  using Phase = LineScan::Phase;
  if (scan.phase == Phase::Ended) return;
  if (ch == kCtrlZ) {
    EndLine(scan);
    scan.phase = Phase::Ended;
    return;
  }
  // In a CR LF pair the LF only ends an empty line, which takes nothing.
  if (ch == kCr || ch == kLf) {
    EndLine(scan);
    scan.phase = Phase::LineStart;
    return;
  }
  switch (scan.phase) {
    case Phase::LineStart:
      if (Spacing(ch)) return;
      scan.phase = Phase::Word;
      scan.wordLength = 0;
      // Still this byte's own offset, because LineScanFeed advances it after FeedByte returns.
      scan.wordAt = scan.offset;
      [[fallthrough]];
    case Phase::Word:
      if (!Spacing(ch) && ch != ';') {
        // The 17th character is counted but not stored, and the count then stays at 17.
        if (scan.wordLength < kWordMax) scan.word[scan.wordLength] = static_cast<char>(UpperCase(ch));
        if (scan.wordLength <= kWordMax) ++scan.wordLength;
        return;
      }
      // A line that starts with a semicolon gets here with an empty word, matches nothing and is
      // skipped.
      scan.matched = MatchWord(scan);
      // A comment right after the keyword leaves it without a value.
      if (scan.matched >= 0 && ch == ';') Take(scan, scan.matched, Text());
      scan.phase = scan.matched >= 0 && ch != ';' ? Phase::Blanks : Phase::Skip;
      return;
    case Phase::Blanks:
      if (Spacing(ch)) return;
      if (ch == ';') {
        Take(scan, scan.matched, Text());
        scan.phase = Phase::Skip;
        return;
      }
      scan.value = Text();
      scan.phase = Phase::Value;
      [[fallthrough]];
    case Phase::Value:
      // Within the line only spacing ends a value; a semicolon inside it is kept, so "5;x" gives
      // "5;X".
      if (Spacing(ch)) {
        Take(scan, scan.matched, scan.value);
        scan.phase = Phase::Skip;
        return;
      }
      // As every value: in capitals, "_" a blank, its first 255 characters.
      scan.value.Append(ch == '_' ? ' ' : static_cast<char>(UpperCase(ch)));
      return;
    case Phase::Skip:
    case Phase::Ended:
      return;
  }
}

}  // namespace

void LineScanAdd(LineScan& scan, const char* keyword) {
  // The pointer is kept, not the letters, so the keyword must outlive the scan.
  if (scan.count < kLineKeywordsMax) scan.keywords[scan.count++] = keyword;
}

void LineScanFeed(LineScan& scan, const std::uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    FeedByte(scan, bytes[i]);
    ++scan.offset;
  }
}

void LineScanFinish(LineScan& scan) {
  EndLine(scan);
  scan.phase = LineScan::Phase::Ended;
}

int LineScanIndex(const LineScan& scan, const Text& keyword) {
  Text upper;
  for (int i = 0; i < keyword.Length(); ++i) upper.Append(static_cast<char>(UpperCase(keyword[i])));
  for (int i = 0; i < scan.count; ++i) {
    if (upper == scan.keywords[i]) return i;
  }
  return -1;
}
