// The socket's default place, one rule for the door and the console: a path named in
// the environment, else the runtime directory, else a directory of the user's own that
// no other user can plant in (never a name in a shared /tmp).

#include <string>

#include <gtest/gtest.h>

#include "console_link/socket_place.h"

namespace {

TEST(SocketPlace, NamedPlacesFirstThenADirectoryOfTheUsersOwn) {
  struct Case {
    const char* name;
    const char* sysopSocket;
    const char* runtimeDir;
    uid_t uid;
    std::string home;
    std::string wantPath;
    std::string wantDirectory;  // the console's to make; empty: the environment's
  };
  const Case cases[] = {
      {"DOOR_SYSOP_SOCKET before all", "/srv/a.sock", "/run/user/1000", 1000, "/home/bbs", "/srv/a.sock", ""},
      {"the runtime directory", nullptr, "/run/user/1000", 1000, "/home/bbs", "/run/user/1000/tovak-sysop.sock",
       ""},
      {"empty values count as unset", "", "", 1000, "/home/bbs/", "/home/bbs/.tovak-sysop/sysop.sock",
       "/home/bbs/.tovak-sysop"},
      {"the home of a user", nullptr, nullptr, 1000, "/home/bbs", "/home/bbs/.tovak-sysop/sysop.sock",
       "/home/bbs/.tovak-sysop"},
      {"root's under /run", nullptr, nullptr, 0, "/root", "/run/tovak-sysop/sysop.sock", "/run/tovak-sysop"},
      {"a user without a home", nullptr, nullptr, 1000, "", "/tmp/.tovak-sysop-1000/sysop.sock",
       "/tmp/.tovak-sysop-1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SocketPlace place = DefaultSocketPlace(c.sysopSocket, c.runtimeDir, c.uid, c.home);
    EXPECT_EQ(place.path, c.wantPath);
    EXPECT_EQ(place.ownDirectory, c.wantDirectory);
  }
}

}  // namespace
