// chatdoor-check: checks a door directory as the door would find it, one line per
// mistake; exit code 0 when the door would run as meant, 1 otherwise, 2 for a wrong
// command line.

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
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
    "  -u, --user USER the user the board runs the door as (default: you); run as\n"
    "                  root, the check switches to that user's rights\n"
    "  --help, --version\n"
    "  Exit code 0 when the door would run as meant, 1 otherwise.\n";

// Run as root for another user, the check takes that user's rights: the names are
// looked up and the files read as the door would, running as them. False, with a line,
// when the switch fails; an unknown user is left to the check to name.
bool BecomeUser(const std::string& name) {
  if (name.empty() || geteuid() != 0) return true;
  const passwd* entry = getpwnam(name.c_str());
  if (entry == nullptr || entry->pw_uid == 0) return true;
  const uid_t uid = entry->pw_uid;
  const gid_t gid = entry->pw_gid;
  if (initgroups(name.c_str(), gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
    std::cerr << "chatdoor-check: cannot switch to user " << name << ": " << std::strerror(errno) << "\n";
    return false;
  }
  return true;
}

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
  if (!BecomeUser(check.user)) return 2;

  const auto findings = CheckDoorDirectory(check);
  for (const std::string& line : findings) std::cout << line << "\n";
  if (findings.empty()) {
    std::cout << check.doorDir << ": the door would run as meant\n";
    return 0;
  }
  std::cout << check.doorDir << ": " << findings.size() << (findings.size() == 1 ? " mistake" : " mistakes") << "\n";
  return 1;
}
