// make_board: writes a board directory for trying the door out, holding an
// EXITINFO.BBS of 2363 bytes with the caller's name, handle and line speed, and zero
// bytes everywhere else. The caller comes from the options or from a DOOR32.SYS.
// Names given in UTF-8 are stored in code page 437, as the door shows them. A helper
// for sysops and scripts; it shares only the drop file's layout and the character set
// tables with the door.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "board_files/exit_info_layout.h"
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
  if (!in) Fail("cannot read " + path);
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
  if (lines.size() < 7) Fail(path + ": a DOOR32.SYS has at least 7 lines (11 in full)");
  long commType = 0;
  long baud = 0;
  if (!ParseNumber(lines[0], commType)) Fail(path + ": line 1 (comm type) is not a number");
  if (!ParseNumber(lines[2], baud)) Fail(path + ": line 3 (speed) is not a number");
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
      std::cerr << "make_board: the " << what << " has \"" << text.substr(start, i + 1 - start)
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
  if (error) Fail("cannot create " + dir.string() + ": " + error.message());
  const std::filesystem::path file = dir / "EXITINFO.BBS";
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(record.data(), static_cast<std::streamsize>(record.size()));
  out.close();
  if (!out) Fail("cannot write " + file.string());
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
        std::cerr << "make_board: one directory only, not " << arg << " too\n" << kUsage;
        return 2;
      }
      dir = arg;
      continue;
    }
    if (arg != "--door32" && arg != "--name" && arg != "--handle" && arg != "--baud") {
      std::cerr << "make_board: unknown option " << arg << "\n" << kUsage;
      return 2;
    }
    if (i + 1 >= args.size()) {
      std::cerr << "make_board: " << arg << " needs a value\n" << kUsage;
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
  std::cout << "make_board: " << (std::filesystem::path(dir) / "EXITINFO.BBS").string() << ": "
            << ToUtf8(Stored(caller.name)) << " (" << ToUtf8(Stored(caller.handle)) << "), "
            << (stored == 0 ? std::string("local") : std::to_string(stored) + " bit/s") << "\n";
  for (const auto& [text, what] : {std::pair{caller.name, "name"}, std::pair{caller.handle, "handle"}}) {
    if (text.size() > static_cast<std::size_t>(kNameRoom)) {
      std::cout << "make_board: the " << what << " is cut to its first 35 characters\n";
    }
  }
  if (stored != caller.baud) {
    std::cout << "make_board: " << caller.baud << " bit/s is stored as 65535, the widest the field holds\n";
  }
  return 0;
}
