// Fuzz target: the keyword configuration reader on a hostile TOVAK.CFG (the input).
// Every keyword of the door and some odd ones are looked up and compared with a plain
// reading of the keyword rules over the whole file; every value and the raw input go
// through TextToNumber against a plain reading of the number rules. Then the door
// starts on that file for a direct chat and for a page: it ends with exit code 0 (or an
// I/O error of the log file's name), never crashes, and leaves the drop file whole.

#include <cstdint>
#include <string>
#include <string_view>

#include "config/config_reader.h"
#include "door/door_main.h"
#include "fuzz/door_world.h"
#include "fuzz/fuzz_input.h"
#include "platform/fake/fake.h"

namespace {

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kCtrlZ = 26;

std::uint8_t Upper(std::uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 32) : c; }

struct Lookup {
  bool found = false;
  std::string value;
};

// The keyword scan read straight from the rules, over the whole file at once.
Lookup PlainLookup(const std::string& file, std::string_view keyword) {
  std::string k;
  for (char ch : keyword) k += static_cast<char>(Upper(static_cast<std::uint8_t>(ch)));
  std::size_t next = 0;
  std::uint8_t c = 0;
  auto read = [&] { c = next < file.size() ? static_cast<std::uint8_t>(file[next++]) : kCtrlZ; };
  auto ended = [&] { return next >= file.size() || file[next] == kCtrlZ; };
  auto passBlanksAndComment = [&] {
    while (c == ' ') read();
    if (c == ';') {
      do read();
      while (c != kCr && !ended());
    }
  };
  for (;;) {
    std::string candidate;
    read();
    passBlanksAndComment();
    if (next >= file.size() || file[next] == kCr || file[next] == kCtrlZ) read();
    c = Upper(c);
    if (!k.empty() && c == static_cast<std::uint8_t>(k[0])) {
      for (std::size_t i = 0; i < k.size(); ++i) {
        candidate += static_cast<char>(Upper(c));
        read();
      }
    }
    if (candidate == k) break;
    if (ended()) return {};
  }
  if (ended()) return {};
  passBlanksAndComment();
  Lookup found{true, {}};
  while (c != ' ' && c != kCr && c != kCtrlZ) {
    const std::uint8_t ch = Upper(c);
    if (found.value.size() < 255) found.value += ch == '_' ? ' ' : static_cast<char>(ch);
    read();
  }
  return found;
}

// The number rules read straight: blanks, a sign, "$" for hexadecimal, digits to the end.
std::int32_t PlainNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  if (i >= text.size()) return 0;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char ch = text[i];
    int digit = -1;
    if (ch >= '0' && ch <= '9') digit = ch - '0';
    if (hex && ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
    if (hex && ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
    if (digit < 0) return 0;
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    if (value > (1ull << 33)) return 0;  // out of range whatever follows
  }
  if (hex) {
    if (value > 0xFFFFFFFFull) return 0;
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    return static_cast<std::int32_t>(negative ? 0u - bits : bits);
  }
  if (negative) return value > 2147483648ull ? 0 : static_cast<std::int32_t>(-static_cast<std::int64_t>(value));
  return value > 2147483647ull ? 0 : static_cast<std::int32_t>(value);
}

const char* const kKeywords[] = {
    "COM",       "BAUD",      "SOUND",     "SYSWIN-X1", "SYSWIN-X2", "SYSWIN-Y2", "SYSWIN-Y1",
    "STXTFGCOL", "STXTBGCOL", "USRWIN-X1", "USRWIN-X2", "USRWIN-Y2", "USRWIN-Y1", "UTXTFGCOL",
    "UTXTBGCOL", "SYSNAME-X", "SYSNAME-Y", "SYSNAME",   "USRNAME-X", "USRNAME-Y", "USRHAND-X",
    "USRHAND-Y", "REASON-X",  "REASON-Y",  "LAENGE",    "LOGFILE",   "MLAENGE",   "ML-TEXT",
    "ML-X",      "ML-Y",      "WFS-X",     "WFS-Y",     "ROTATE-X",  "ROTATE-Y",  "WFS-S",
    "WFS2-S",    "WFS2-X",    "WFS2-Y",    "WAITBARX",  "WAITBARY",  "SECWAIT",
    // Odd ones: lower case, one letter, separators, control bytes, an umlaut.
    "sound",     "S",         "-",         ";",         "_",         " ",         "\r",
    "\x1a",      "\x8e",      "SYS NAME",  "COM ",      "",
};

// Looks `keyword` up in the selected file: the reader's answer must be the plain one.
// A keyword it cannot find ends the program, with the stream left open: the world
// then starts afresh so that no handle runs out.
void CheckLookup(const std::string& file, std::string_view keyword) {
  const Lookup want = PlainLookup(file, keyword);
  Text value;
  const int code = fuzz::RunDoor([&] { value = GetKeywordValue(Text(keyword)); });
  FUZZ_CHECK(code == (want.found ? -1 : 0));
  if (!want.found) {
    fake::Reset();
    fake::PutFile(fuzz::kConfigPath, file);
    return;
  }
  FUZZ_CHECK(value.View() == want.value);
  FUZZ_CHECK(TextToNumber(value) == PlainNumber(value.View()));
}

void CheckReader(const std::string& file) {
  fake::Reset();
  ResetDoorState();
  fake::PutFile(fuzz::kConfigPath, file);
  FUZZ_CHECK(fuzz::RunDoor([] { SelectConfigFile("tovak.cfg"); }) == -1);
  for (const char* keyword : kKeywords) CheckLookup(file, keyword);
  // A keyword of 255 letters, and the file's own first word.
  CheckLookup(file, std::string(255, 'A'));
  const std::string first = file.substr(0, file.find_first_of(" \r"));
  CheckLookup(file, first.substr(0, 255));

  for (std::size_t start = 0; start < file.size() && start < 1024; start += 97) {
    const std::string_view slice = std::string_view(file).substr(start, 255);
    FUZZ_CHECK(TextToNumber(Text(slice)) == PlainNumber(slice));
  }
}

// The door on this configuration: a stop is exit code 0; only the log file's name
// can give an I/O error (a directory, a missing one). The drop file stays whole and no
// temporary file is left.
void CheckDoorRun(const std::string& file, bool directChat) {
  fuzz::ResetWorld();
  fake::PutFile(fuzz::kConfigPath, file);
  fake::SetTimeLimitMs(60000);
  if (directChat) {
    fake::SetParams({"/door/chatdoor", "-s"});
    fake::QueueKeys("\x1b", 1000);
  } else {
    fake::QueueKeys("Hallo Sysop\r", 0);
    fake::QueueKeys("j", 10000);
    fake::QueueKeys("\x1b", 11000);
  }
  const int code = fuzz::RunDoor(DoorMain);
  if (directChat) {
    FUZZ_CHECK(code == 0);
  } else {
    FUZZ_CHECK(code == 0 || code == 3 || code == 5);
  }
  FUZZ_CHECK((code != 0) == fuzz::RunTimeErrorShown());
  FUZZ_CHECK(fake::FileBytes(fuzz::kDropPath).size() == fuzz::kDropSize);
  for (const std::string& name : fake::FileNames()) FUZZ_CHECK(name.find("~tmp") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::string file = input.Rest();
  CheckReader(file);
  CheckDoorRun(file, true);
  CheckDoorRun(file, false);
  return 0;
}
