// The program directory from parameter 0 and the board directory from RA.

#include <string>

#include "board_files/bbs_paths.h"
#include "tests/config/config_fixture.h"

namespace {

// These tests fill the fake's parameter list and environment, call the path functions and compare
// the returned text. Each table row pairs one input with the exact path wanted, trailing separator
// included. Functions that may stop the program run inside fake::RunFn, which yields -1 after a
// normal return.
struct PathCase {
  const char* name;
  std::string input;
  std::string want;
};

TEST_F(ConfigTest, HomePathIsParameterZeroUpToItsLastSeparator) {
  const PathCase cases[] = {
      {"full path", "/doors/chat/CHATDOOR", "/doors/chat/"},
      {"no separator", "chatdoor", ""},
      {"at the root", "/chatdoor", "/"},
      {"ends in a separator", "/doors/chat/", "/doors/chat/"},
      {"empty", "", ""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake::SetParams({c.input});
    EXPECT_EQ(std::string(GetHomePath().View()), c.want);
  }
}

TEST_F(ConfigTest, RaPathGetsOneSeparator) {
  const PathCase cases[] = {
      {"without separator", "/bbs/ra", "/bbs/ra/"},
      {"with separator", "/bbs/ra/", "/bbs/ra/"},
      {"root", "/", "/"},
      {"relative", "ra", "ra/"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake::SetEnv("RA", c.input);
    Text path;
    // GetRaPath can end the program, so it runs under RunFn; RaPathOrEmpty is called directly
    // because it must return whatever RA holds.
    EXPECT_EQ(fake::RunFn([&] { path = GetRaPath(); }), -1);
    EXPECT_EQ(std::string(path.View()), c.want);
    EXPECT_EQ(std::string(RaPathOrEmpty().View()), c.want);
  }
  EXPECT_EQ(fake::LocalBytes(), "");
}

TEST_F(ConfigTest, RaPathMissingOrEmptyStops) {
  for (bool setEmpty : {false, true}) {
    SCOPED_TRACE(setEmpty ? "set to nothing" : "not set");
    // The second pass needs a fresh fake, or the first pass's message would still be in
    // LocalBytes.
    SetUp();
    if (setEmpty) fake::SetEnv("RA", "");
    EXPECT_EQ(fake::RunFn([] { GetRaPath(); }), 0);
    EXPECT_EQ(fake::LocalBytes(),
              "\r\n*** RA Variable nicht gefunden ***\r\n"
              "*** Benutzen sie hierzu den Befehl SET RA=<pfad zu RA> ***\r\n");
    EXPECT_EQ(std::string(RaPathOrEmpty().View()), "");
  }
}

}  // namespace
