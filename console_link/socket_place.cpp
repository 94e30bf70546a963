/*
 * Works out the socket's path from the first source that is set; the version without parameters
 * gathers the environment and user and passes them to the other, which reads nothing itself.
 */
#include "console_link/socket_place.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

bool Set(const char* value) { return value != nullptr && value[0] != '\0'; }

// The home directory that the user database gives `uid`, empty when none.
std::string HomeOf(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry = {};
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::string();
  return found->pw_dir != nullptr ? found->pw_dir : "";
}

}  // namespace

// ownDirectory stays empty for the first two choices, as those directories are not the console's
// to make.
SocketPlace DefaultSocketPlace(const char* sysopSocket, const char* runtimeDir, uid_t uid, const std::string& home) {
  if (Set(sysopSocket)) return {sysopSocket, std::string()};
  if (Set(runtimeDir)) return {std::string(runtimeDir) + "/tovak-sysop.sock", std::string()};
  std::string directory;
  if (uid == 0) {
    directory = "/run/tovak-sysop";
  } else if (!home.empty() && home != "/") {
    // One trailing slash is dropped: /home/x/ gives /home/x/.tovak-sysop/sysop.sock. A home of /
    // counts as none and takes the /tmp branch.
    directory = (home.back() == '/' ? home.substr(0, home.size() - 1) : home) + "/.tovak-sysop";
  } else {
    directory = "/tmp/.tovak-sysop-" + std::to_string(uid);
  }
  return {directory + "/sysop.sock", directory};
}

SocketPlace DefaultSocketPlace() {
  const uid_t uid = getuid();
  const char* home = std::getenv("HOME");
  return DefaultSocketPlace(std::getenv("DOOR_SYSOP_SOCKET"), std::getenv("XDG_RUNTIME_DIR"), uid,
                            Set(home) ? std::string(home) : HomeOf(uid));
}
