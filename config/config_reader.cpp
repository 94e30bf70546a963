#include "config/config_reader.h"

#include <cstdint>
#include <string_view>

#include "board_files/bbs_paths.h"
#include "board_files/file_exists.h"
#include "config/keyword_table.h"
#include "config/line_keywords.h"
#include "platform/runtime.h"

namespace {

constexpr std::uint8_t kBlank = ' ';
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kCtrlZ = 26;
constexpr int kBufferSize = 128;

struct State {
  Text configPath;
  // The stream of the lookup in progress.
  DosFile file;
  std::uint8_t buffer[kBufferSize] = {};
  int count = 0;     // bytes in buffer
  int position = 0;  // next byte in buffer
  bool drained = false;
  bool quiet = false;   // a read that fails ends the scan, not the program
  bool failed = false;  // such a read failed
  std::uint8_t c = 0;  // the current character
  long taken = 0;      // bytes of the file read into c so far
  long read = 0;       // bytes of the file read into the buffer so far
  long matchAt = 0;    // the offset of the keyword's first letter where it was found
  // Every block read is also fed to the optional keywords' scan, when one runs.
  bool feeding = false;
  LineScan scan;
  // The optional keywords as the last whole reading of the file found them.
  LineScan optional;
};
State state;

std::uint8_t UpperCase(std::uint8_t ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<std::uint8_t>(ch - 'a' + 'A') : ch;
}

// The next block into the buffer; false at the end of the file. A read that fails is
// a run-time error, or with `quiet` the end of the file (state.failed says so).
bool ReadBlock(bool quiet) {
  int got = 0;
  const int error = DosRead(state.file, state.buffer, kBufferSize, got);
  if (error != kDosOk) {
    if (!quiet) RunTimeError(error);
    state.failed = true;
    state.drained = true;
    state.count = 0;
    state.position = 0;
    return false;
  }
  state.count = got;
  state.position = 0;
  state.read += got;
  if (state.feeding) LineScanFeed(state.scan, state.buffer, got);
  // A short block is the last one; a second read would only find nothing.
  if (got < kBufferSize || state.read >= kConfigReadMax) state.drained = true;
  return got > 0;
}

// True when a byte is left; refills the buffer when it is used up.
bool ByteLeft() {
  if (state.position < state.count) return true;
  if (state.drained) return false;
  return ReadBlock(state.quiet);
}

// The next byte into c; past the end of the file c is a Ctrl-Z.
void ReadChar() {
  if (ByteLeft()) {
    state.c = state.buffer[state.position++];
    ++state.taken;
  } else {
    state.c = kCtrlZ;
  }
}

std::uint8_t NextByte() { return state.buffer[state.position]; }

// No byte left, or the next one is a Ctrl-Z.
bool FileEnded() { return !ByteLeft() || NextByte() == kCtrlZ; }

// Passes blanks, then a comment up to the CR that ends its line.
void PassBlanksAndComment() {
  while (state.c == kBlank) ReadChar();
  if (state.c == ';') {
    do {
      ReadChar();
    } while (state.c != kCr && !FileEnded());
  }
}

// Opens the file at `path` for a scan from its first byte; false when it cannot be
// opened (a run-time error unless the scan is quiet).
bool OpenConfig(const Text& path, bool quiet, bool feeding) {
  state.file = DosFile{};
  state.count = 0;
  state.position = 0;
  state.drained = false;
  state.quiet = quiet;
  state.failed = false;
  state.taken = 0;
  state.read = 0;
  state.feeding = feeding;
  int error = DosOpenReadOnly(path.View(), state.file);
  // A FIFO or a device (a link to /dev/zero) is no configuration: nothing is read from
  // it, so a lookup neither waits on it nor reads it without end.
  bool device = false;
  if (error == kDosOk) {
    error = DosIsDevice(state.file, device);
    if (error != kDosOk && quiet) DosClose(state.file);
  }
  if (error != kDosOk) {
    if (!quiet) RunTimeError(error);
    return false;
  }
  if (device) state.drained = true;
  return true;
}

// The rest of the file through the optional keywords' scan, which then ends; false
// when a read failed on the way (`quiet`: never a run-time error).
bool ReadToTheEnd(bool quiet) {
  while (!state.drained) ReadBlock(quiet);
  LineScanFinish(state.scan);
  return !state.failed;
}

// A scan for the optional keywords of the table, in its order.
LineScan OptionalScan() {
  LineScan scan;
  for (const KeywordEntry& entry : kKeywordTable) {
    if (entry.optional) LineScanAdd(scan, entry.name);
  }
  return scan;
}

// The table's entry of `keyword` (any case), nullptr when it has none.
const KeywordEntry* EntryOf(const Text& keyword) {
  for (const KeywordEntry& entry : kKeywordTable) {
    const std::string_view name = entry.name;
    bool same = static_cast<int>(name.size()) == keyword.Length();
    for (int i = 0; same && i < keyword.Length(); ++i) same = UpperCase(keyword[i]) == static_cast<std::uint8_t>(name[i]);
    if (same) return &entry;
  }
  return nullptr;
}

[[noreturn]] void KeywordNotFound(const Text& keyword) {
  // The stream stays open: the program ends here.
  CrtOwnColors();
  CrtWrite(" * konnte Keyword ");
  CrtWrite(keyword.View());
  CrtWrite(" nicht in der CFG finden");
  EndProgram(0);
}

// Scans for `keyword` (already upper-cased); true with c on the character after it.
bool ScanForKeyword(const Text& keyword) {
  for (;;) {
    Text candidate;
    ReadChar();
    PassBlanksAndComment();
    // The last character before a line end never starts a keyword.
    if (!ByteLeft() || NextByte() == kCr || NextByte() == kCtrlZ) ReadChar();
    state.c = UpperCase(state.c);
    if (!keyword.Empty() && state.c == keyword[0]) {
      state.matchAt = state.taken - 1;
      // Taken as they come: blanks, semicolons and line ends included.
      for (int i = 0; i < keyword.Length(); ++i) {
        candidate.Append(static_cast<char>(UpperCase(state.c)));
        ReadChar();
      }
    }
    if (candidate == keyword) return true;
    if (FileEnded()) return false;
  }
}

Text UpperCased(const Text& text) {
  Text upper;
  for (int i = 0; i < text.Length(); ++i) upper.Append(static_cast<char>(UpperCase(text[i])));
  return upper;
}

// The scan of one lookup, on the open stream: true with the value when `keyword`
// stands in the file with a value. The stream stays open.
bool LookUp(const Text& keyword, Text& value) {
  const Text upper = UpperCased(keyword);
  // A keyword followed by at most one character has no value at all.
  if (!ScanForKeyword(upper) || FileEnded()) return false;

  PassBlanksAndComment();
  value = Text();  // Append drops everything past 255 characters
  while (state.c != kBlank && state.c != kCr && state.c != kCtrlZ) {
    const std::uint8_t ch = UpperCase(state.c);
    value.Append(ch == '_' ? ' ' : static_cast<char>(ch));
    ReadChar();
  }
  return true;
}

}  // namespace

void ResetConfigReader() { state = State{}; }

void SelectConfigFile(const Text& fileName) {
  state.configPath = GetHomePath() + fileName;
  if (!FileExists(state.configPath)) {
    CrtOwnColors();
    CrtWrite(" * Konnte folgende Datei nicht finden : ");
    CrtWriteLn(state.configPath.View());
    EndProgram(0);
  }
}

Text GetKeywordValue(const Text& keyword) {
  // The optional keywords are read along: the flow's lookups are their only reads.
  state.scan = OptionalScan();
  OpenConfig(state.configPath, /*quiet=*/false, /*feeding=*/true);
  Text value;
  if (!LookUp(keyword, value)) KeywordNotFound(UpperCased(keyword));
  // Their lines may stand anywhere: the rest of the file is read for them, and a read
  // of it that fails leaves them as the last whole reading found them.
  const bool whole = ReadToTheEnd(/*quiet=*/true);
  CheckIo(DosClose(state.file));
  if (whole) state.optional = state.scan;
  state.feeding = false;
  return value;
}

bool FindKeywordValue(const Text& keyword, Text& value) {
  value = Text();
  if (const KeywordEntry* entry = EntryOf(keyword); entry != nullptr && entry->optional) {
    const int index = LineScanIndex(state.optional, keyword);
    if (index < 0 || !state.optional.found[index]) return false;
    value = state.optional.values[index];
    return true;
  }
  // Another keyword, looked up ahead of the flow (the wait's length for a console):
  // the flow's own scan, which finds nothing where the file cannot be read.
  if (!OpenConfig(state.configPath, /*quiet=*/true, /*feeding=*/false)) return false;
  const bool found = LookUp(keyword, value);
  DosClose(state.file);
  if (!found || state.failed) value = Text();
  return found && !state.failed;
}

bool ScanConfigFile(const Text& path, const Text& keyword, Text& value, long& foundAt) {
  value = Text();
  foundAt = -1;
  const KeywordEntry* entry = EntryOf(keyword);
  if (entry != nullptr && entry->optional) {
    state.scan = LineScan{};
    LineScanAdd(state.scan, entry->name);
    OpenConfig(path, /*quiet=*/false, /*feeding=*/true);
    ReadToTheEnd(/*quiet=*/false);
    CheckIo(DosClose(state.file));
    state.feeding = false;
    if (!state.scan.found[0]) return false;
    value = state.scan.values[0];
    foundAt = state.scan.at[0];
    return true;
  }
  OpenConfig(path, /*quiet=*/false, /*feeding=*/false);
  const bool found = LookUp(keyword, value);
  CheckIo(DosClose(state.file));
  if (found) foundAt = state.matchAt;
  return found;
}

std::int32_t TextToNumber(const Text& text) {
  int i = 0;
  const int n = text.Length();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < n && text[i] == '$') {
    hex = true;
    ++i;
  }
  if (i >= n) return 0;

  // Grows at most to just past the limit: a longer number is out of range anyway.
  const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
  std::uint64_t value = 0;
  for (; i < n; ++i) {
    const std::uint8_t ch = text[i];
    unsigned digit = 0;
    if (ch >= '0' && ch <= '9') {
      digit = ch - '0';
    } else if (hex && ch >= 'A' && ch <= 'F') {
      digit = ch - 'A' + 10u;
    } else if (hex && ch >= 'a' && ch <= 'f') {
      digit = ch - 'a' + 10u;
    } else {
      return 0;
    }
    value = value * (hex ? 16u : 10u) + digit;
    if (value > limit) return 0;
  }
  // A hexadecimal value is the bit pattern of the number; the sign negates it.
  std::uint32_t bits = static_cast<std::uint32_t>(value);
  if (negative) bits = 0u - bits;
  return static_cast<std::int32_t>(bits);
}

std::int32_t GetKeywordNumber(const Text& keyword) { return TextToNumber(GetKeywordValue(keyword)); }
