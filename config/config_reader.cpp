#include "config/config_reader.h"

#include <cstdint>

#include "board_files/bbs_paths.h"
#include "board_files/file_exists.h"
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
  std::uint8_t c = 0;  // the current character
  long taken = 0;      // bytes of the file read into c so far
  long read = 0;       // bytes of the file read into the buffer so far
  long matchAt = 0;    // the offset of the keyword's first letter where it was found
};
State state;

std::uint8_t UpperCase(std::uint8_t ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<std::uint8_t>(ch - 'a' + 'A') : ch;
}

// True when a byte is left; refills the buffer when it is used up.
bool ByteLeft() {
  if (state.position < state.count) return true;
  if (state.drained) return false;
  int got = 0;
  CheckIo(DosRead(state.file, state.buffer, kBufferSize, got));
  state.count = got;
  state.position = 0;
  state.read += got;
  // A short block is the last one; a second read would only find nothing.
  if (got < kBufferSize || state.read >= kConfigReadMax) state.drained = true;
  return got > 0;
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

void OpenConfig(const Text& path) {
  state.file = DosFile{};
  state.count = 0;
  state.position = 0;
  state.drained = false;
  state.taken = 0;
  state.read = 0;
  CheckIo(DosOpenReadOnly(path.View(), state.file));
  // A FIFO or a device (a link to /dev/zero) is no configuration: nothing is read from
  // it, so a lookup neither waits on it nor reads it without end.
  bool device = false;
  CheckIo(DosIsDevice(state.file, device));
  if (device) state.drained = true;
}

[[noreturn]] void KeywordNotFound(const Text& keyword) {
  // The stream stays open: the program ends here.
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

// The scan of one lookup: true with the value when `keyword` stands in the file with
// a value; false with the stream still open otherwise.
bool LookUp(const Text& path, const Text& keyword, Text& value) {
  const Text upper = UpperCased(keyword);

  OpenConfig(path);
  // A keyword followed by at most one character has no value at all.
  if (!ScanForKeyword(upper) || FileEnded()) return false;

  PassBlanksAndComment();
  value = Text();  // Append drops everything past 255 characters
  while (state.c != kBlank && state.c != kCr && state.c != kCtrlZ) {
    const std::uint8_t ch = UpperCase(state.c);
    value.Append(ch == '_' ? ' ' : static_cast<char>(ch));
    ReadChar();
  }
  CheckIo(DosClose(state.file));
  return true;
}

}  // namespace

void ResetConfigReader() { state = State{}; }


void SelectConfigFile(const Text& fileName) {
  state.configPath = GetHomePath() + fileName;
  if (!FileExists(state.configPath)) {
    CrtWrite(" * Konnte folgende Datei nicht finden : ");
    CrtWriteLn(state.configPath.View());
    EndProgram(0);
  }
}

Text GetKeywordValue(const Text& keyword) {
  Text value;
  if (!LookUp(state.configPath, keyword, value)) KeywordNotFound(UpperCased(keyword));
  return value;
}

bool FindKeywordValue(const Text& keyword, Text& value) {
  long at = 0;
  return ScanConfigFile(state.configPath, keyword, value, at);
}

bool ScanConfigFile(const Text& path, const Text& keyword, Text& value, long& foundAt) {
  value = Text();
  const bool found = LookUp(path, keyword, value);
  if (!found) CheckIo(DosClose(state.file));
  foundAt = found ? state.matchAt : -1;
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
