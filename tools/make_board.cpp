// make_board: writes a board directory for trying the door out, holding an
// EXITINFO.BBS of 2363 bytes with the caller's name, handle and line speed, and zero
// bytes everywhere else. The caller comes from the options or from a DOOR32.SYS.
// A helper for sysops and scripts; it shares only the drop file's layout with the door.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "config/exit_info_layout.h"

namespace {

constexpr long kDefaultBaud = 38400;

struct Caller {
  std::string name = "Erika Muster";
  std::string handle = "Erika";
  long baud = kDefaultBaud;
};

constexpr const char* kUsage =
    "usage: make_board DIR [--door32 DOOR32.SYS] [--name NAME] [--handle HANDLE] [--baud BAUD]\n"
    "  Writes DIR/EXITINFO.BBS for a caller (DIR is created when missing).\n"
    "  --door32   take name (line 6), handle (line 7) and speed (line 3) from a DOOR32.SYS;\n"
    "             a remote connection (line 1 not 0) reported with speed 0 gets 38400\n"
    "  --name, --handle, --baud   set the caller directly (they win over --door32);\n"
    "             --baud 0 marks a local log-on. Defaults: \"Erika Muster\", \"Erika\", 38400.\n";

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

void PutCounted(std::vector<char>& record, int offset, const std::string& text) {
  const std::size_t length = std::min(text.size(), static_cast<std::size_t>(kNameRoom));
  record[static_cast<std::size_t>(offset)] = static_cast<char>(length);
  std::copy_n(text.begin(), length, record.begin() + offset + 1);
}

void WriteExitInfo(const std::filesystem::path& dir, const Caller& caller) {
  std::vector<char> record(static_cast<std::size_t>(kExitInfoSize), 0);
  // The field is 16 bits wide; a faster line is stored as the widest value it holds.
  const auto baud = static_cast<std::uint16_t>(std::min(caller.baud, 65535L));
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
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::cout << kUsage;
    return args.empty() ? 2 : 0;
  }
  const std::filesystem::path dir = args[0];
  Caller caller;
  std::string door32;
  std::string name, handle, baud;
  bool haveName = false, haveHandle = false, haveBaud = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (i + 1 >= args.size()) {
      std::cerr << "make_board: " << option << " needs a value\n" << kUsage;
      return 2;
    }
    const std::string& value = args[++i];
    if (option == "--door32") {
      door32 = value;
    } else if (option == "--name") {
      name = value, haveName = true;
    } else if (option == "--handle") {
      handle = value, haveHandle = true;
    } else if (option == "--baud") {
      baud = value, haveBaud = true;
    } else {
      std::cerr << "make_board: unknown option " << option << "\n" << kUsage;
      return 2;
    }
  }
  if (!door32.empty()) ReadDoor32(door32, caller);
  if (haveName) caller.name = name;
  if (haveHandle) caller.handle = handle;
  if (haveBaud && !ParseNumber(baud, caller.baud)) Fail("--baud wants a whole number");

  WriteExitInfo(dir, caller);
  std::cout << "make_board: " << (dir / "EXITINFO.BBS").string() << ": " << caller.name
            << " (" << caller.handle << "), "
            << (caller.baud == 0 ? std::string("local") : std::to_string(caller.baud) + " bit/s")
            << "\n";
  return 0;
}
