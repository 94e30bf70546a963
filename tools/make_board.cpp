// make_board: writes a board directory for trying the door out, holding an
// EXITINFO.BBS of 2363 bytes with the caller's name, handle and line speed, and zero
// bytes everywhere else. The caller comes from the options or from a DOOR32.SYS.
// Names given in UTF-8 are stored in code page 437, as the door shows them. A helper
// for sysops and scripts; it shares the drop file's layout, the character set tables
// and the file calls with the door: the file is rewritten whole, as the door rewrites
// it, and a link or file that another user planted in a shared directory is refused.
// What it says on standard error shows no control character as it came.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "board_files/door_layout.h"
#include "platform/platform.h"
#include "terminal/cp437.h"
#include "terminal/utf8.h"

namespace {

constexpr long kDefaultBaud = 38400;

struct Caller {
  std::string name = "Erika Muster";
  std::string handle = "Erika";
  long baud = kDefaultBaud;
};

constexpr const char* kUsage =
    "usage: make_board DIR [--door32 DOOR32.SYS] [--name NAME] [--handle HANDLE]\n"
    "                      [--baud BAUD]\n"
    "  Writes DIR/EXITINFO.BBS for a caller (DIR is created when missing).\n"
    "  --door32   take name (line 6), handle (line 7) and speed (line 3) from a\n"
    "             DOOR32.SYS; a remote connection (line 1 not 0) reported with\n"
    "             speed 0 gets 38400\n"
    "  --name, --handle, --baud   set the caller directly (they win over --door32);\n"
    "             --baud 0 marks a local log-on.\n"
    "             Defaults: \"Erika Muster\", \"Erika\", 38400.\n"
    "  Names in UTF-8 are stored in code page 437; --help, --version.\n";

// True for the code points that a terminal acts on or that turn the text around: the
// C0 and C1 controls, DEL, and Unicode's format characters for direction and joining.
bool Acts(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x061C || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// `text` (a caller's name, a DOOR32.SYS line, an argument) for standard error: UTF-8
// as it is, but a character that acts (see Acts) as <U+XXXX> and a byte that is no
// UTF-8 as <XX>, so that nothing reaches the board's log or terminal as a control.
std::string Printable(const std::string& text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    bool whole = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
    for (int k = 1; whole && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      whole = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    std::ostringstream shown;
    if (!whole) {
      shown << '<' << std::hex << std::uppercase << static_cast<int>(lead) << '>';
      out += shown.str();
      ++i;
      continue;
    }
    if (Acts(c)) {
      shown << "<U+" << std::hex << std::uppercase;
      shown.width(4);
      shown.fill('0');
      shown << static_cast<unsigned long>(c) << '>';
      out += shown.str();
    } else {
      out.append(text, i, static_cast<std::size_t>(length));
    }
    i += static_cast<std::size_t>(length);
  }
  return out;
}

[[noreturn]] void Fail(const std::string& message) {
  std::cerr << "make_board: " << message << "\n";
  std::exit(1);
}

// Parses a whole decimal number; false for anything else.
bool ParseNumber(const std::string& text, long& value) {
  if (text.empty() || text.size() > 9) return false;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
  }
  value = std::stol(text);
  return true;
}

// The lines of a DOOR32.SYS, without their CR LF or LF ends.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + Printable(path));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Takes the caller from a DOOR32.SYS: line 1 comm type, 3 speed, 6 name, 7 handle.
void ReadDoor32(const std::string& path, Caller& caller) {
  const std::vector<std::string> lines = ReadLines(path);
  if (lines.size() < 7) Fail(Printable(path) + ": a DOOR32.SYS has at least 7 lines (11 in full)");
  long commType = 0;
  long baud = 0;
  if (!ParseNumber(lines[0], commType)) {
    Fail(Printable(path) + ": line 1 (comm type) is not a number: " + Printable(lines[0]));
  }
  if (!ParseNumber(lines[2], baud)) Fail(Printable(path) + ": line 3 (speed) is not a number: " + Printable(lines[2]));
  // The door takes a speed of 0 for a local log-on.
  if (commType != 0 && baud == 0) baud = kDefaultBaud;
  caller.baud = baud;
  caller.name = lines[5];
  caller.handle = lines[6];
}

// `text` in code page 437: UTF-8 converted, a character without a code page 437 byte
// stored as "?" and named on standard error; other bytes (a DOOR32.SYS of a board
// that writes code page 437) are taken as they are.
std::string ToCp437(const std::string& text, const char* what) {
  if (Utf8TextStart(text) == std::string::npos) return text;
  std::string out;
  Utf8Reader reader;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!Utf8Pending(reader)) start = i;
    const int byte = Utf8ToCp437(reader, static_cast<std::uint8_t>(text[i]));
    if (byte >= 0) {
      out.push_back(static_cast<char>(byte));
    } else if (byte == kUtf8None) {
      std::cerr << "make_board: the " << what << " has \"" << Printable(text.substr(start, i + 1 - start))
                << "\", which code page 437 has not; stored as \"?\"\n";
      out.push_back('?');
    }
  }
  return out;
}

// Code page 437 text as UTF-8, for the report.
std::string ToUtf8(const std::string& text) {
  std::string out;
  for (char c : text) {
    char bytes[4];
    out.append(bytes, static_cast<std::size_t>(EncodeUtf8(Cp437ToUnicode(static_cast<std::uint8_t>(c)), bytes)));
  }
  return out;
}

// The text as the field keeps it: its first 35 characters.
std::string Stored(const std::string& text) { return text.substr(0, static_cast<std::size_t>(kNameRoom)); }

void PutCounted(std::vector<char>& record, int offset, const std::string& text) {
  const std::string stored = Stored(text);
  record[static_cast<std::size_t>(offset)] = static_cast<char>(stored.size());
  std::copy(stored.begin(), stored.end(), record.begin() + offset + 1);
}

// The speed as the 16-bit field keeps it: a faster line is stored as the widest value.
long StoredBaud(long baud) { return std::min(baud, 65535L); }

void WriteExitInfo(const std::filesystem::path& dir, const Caller& caller) {
  std::vector<char> record(static_cast<std::size_t>(kExitInfoSize), 0);
  const auto baud = static_cast<std::uint16_t>(StoredBaud(caller.baud));
  record[kBaudRateOffset] = static_cast<char>(baud & 0xFF);
  record[kBaudRateOffset + 1] = static_cast<char>(baud >> 8);
  PutCounted(record, kUserNameOffset, caller.name);
  PutCounted(record, kUserHandleOffset, caller.handle);

  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) Fail("cannot create " + Printable(dir.string()) + ": " + error.message());
  const std::filesystem::path file = dir / kExitInfoWrittenName;
  const int answer = DosReplaceFile(file.string(), record.data(), static_cast<int>(record.size()));
  if (answer == kDosAccessDenied) {
    Fail("cannot write " + Printable(file.string()) +
         ": access denied (read-only, no file, or a link or file of another user)");
  }
  if (answer == kDosDiskWrite) Fail("cannot write " + Printable(file.string()) + ": the disk is full");
  if (answer != kDosOk) Fail("cannot write " + Printable(file.string()) + ": DOS error " + std::to_string(answer));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  std::string dir;
  std::string door32;
  std::string name, handle, baud;
  bool haveName = false, haveHandle = false, haveBaud = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--version") {
      std::cout << "make_board " << DOOR_VERSION << "\n";
      return 0;
    }
    if (arg.empty() || arg[0] != '-') {
      if (!dir.empty()) {
        std::cerr << "make_board: one directory only, not " << Printable(arg) << " too\n" << kUsage;
        return 2;
      }
      dir = arg;
      continue;
    }
    if (arg != "--door32" && arg != "--name" && arg != "--handle" && arg != "--baud") {
      std::cerr << "make_board: unknown option " << Printable(arg) << "\n" << kUsage;
      return 2;
    }
    if (i + 1 >= args.size()) {
      std::cerr << "make_board: " << Printable(arg) << " needs a value\n" << kUsage;
      return 2;
    }
    const std::string& value = args[++i];
    if (arg == "--door32") {
      door32 = value;
    } else if (arg == "--name") {
      name = value, haveName = true;
    } else if (arg == "--handle") {
      handle = value, haveHandle = true;
    } else {
      baud = value, haveBaud = true;
    }
  }
  if (dir.empty()) {
    std::cerr << "make_board: no directory given\n" << kUsage;
    return 2;
  }
  Caller caller;
  if (!door32.empty()) ReadDoor32(door32, caller);
  if (haveName) caller.name = name;
  if (haveHandle) caller.handle = handle;
  if (haveBaud && !ParseNumber(baud, caller.baud)) Fail("--baud wants a whole number");
  caller.name = ToCp437(caller.name, "name");
  caller.handle = ToCp437(caller.handle, "handle");

  WriteExitInfo(dir, caller);
  const long stored = StoredBaud(caller.baud);
  std::cout << "make_board: " << Printable((std::filesystem::path(dir) / kExitInfoWrittenName).string()) << ": "
            << ToUtf8(Stored(caller.name)) << " (" << ToUtf8(Stored(caller.handle)) << "), "
            << (stored == 0 ? std::string("local") : std::to_string(stored) + " bit/s") << "\n";
  for (const auto& [text, what] : {std::pair{caller.name, "name"}, std::pair{caller.handle, "handle"}}) {
    if (text.size() > static_cast<std::size_t>(kNameRoom)) {
      std::cout << "make_board: the " << what << " is cut to its first " << kNameRoom << " characters\n";
    }
  }
  if (stored != caller.baud) {
    std::cout << "make_board: " << caller.baud << " bit/s is stored as 65535, the widest the field holds\n";
  }
  return 0;
}
