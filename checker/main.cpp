// chatdoor-check: checks a door directory as the door would find it, one line per
// mistake; exit code 0 when the door would run as meant, 1 otherwise, 2 for a wrong
// command line.

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <iostream>
#include <string>

#include "checker/door_check.h"

namespace {

constexpr const char* kUsage =
    "usage: chatdoor-check [--user USER] [DOOR-DIRECTORY]\n"
    "  Checks TOVAK.CFG with the door's own keyword scan, the screens, the chat-time\n"
    "  table and what the board's user may read and write; one line per mistake.\n"
    "  DOOR-DIRECTORY  the door directory (default: the one this program lies in)\n"
    "  -u, --user USER the user the board runs the door as (default: you)\n"
    "  --help, --version\n"
    "  Exit code 0 when the door would run as meant, 1 otherwise.\n";

// The directory of this program's file.
std::string OwnDirectory() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  const std::string self(path, static_cast<std::size_t>(n));
  return self.substr(0, self.find_last_of('/'));
}

}  // namespace

int main(int argc, char** argv) {
  DoorCheck check;
  bool haveDir = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--version") {
      std::cout << "chatdoor-check " << DOOR_VERSION << "\n";
      return 0;
    }
    if (arg == "--user" || arg == "-u") {
      if (i + 1 >= argc) {
        std::cerr << "chatdoor-check: " << arg << " needs a user\n" << kUsage;
        return 2;
      }
      check.user = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      std::cerr << "chatdoor-check: unknown option " << arg << "\n" << kUsage;
      return 2;
    } else if (haveDir) {
      std::cerr << "chatdoor-check: one door directory only\n" << kUsage;
      return 2;
    } else {
      check.doorDir = arg;
      haveDir = true;
    }
  }
  if (!haveDir) check.doorDir = OwnDirectory();
  while (check.doorDir.size() > 1 && check.doorDir.back() == '/') check.doorDir.pop_back();

  const auto findings = CheckDoorDirectory(check);
  for (const std::string& line : findings) std::cout << line << "\n";
  if (findings.empty()) {
    std::cout << check.doorDir << ": the door would run as meant\n";
    return 0;
  }
  std::cout << check.doorDir << ": " << findings.size() << (findings.size() == 1 ? " mistake" : " mistakes") << "\n";
  return 1;
}
