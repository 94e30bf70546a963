// The door's end of a sysop console socket (DOOR_CONSOLE=unix:PATH): the local output
// leaves unrendered, the console's bytes arrive as PC keys without decoding, a console
// that goes away leaves the door headless without SIGPIPE, and the user check.

#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/posix/console_socket.h"
#include "platform/posix/terminal.h"
#include "tests/support/fixtures.h"
#include "tests/support/pty_process.h"

namespace {

class PosixConsoleSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.Path() + "/sysop.sock";
    listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 2), 0);
    setenv("DOOR_CONSOLE", ("unix:" + path).c_str(), 1);
    unsetenv("DOOR_CONSOLE_ALLOW");
    setenv("LANG", "C.UTF-8", 1);
  }
  void TearDown() override {
    TerminalRestore();
    unsetenv("DOOR_CONSOLE");
    if (console >= 0) close(console);
    close(listener);
  }
  // Starts the terminal and takes the door's connection as the console.
  void Attach() {
    TerminalStart();
    console = accept(listener, nullptr, nullptr);
    ASSERT_GE(console, 0);
  }
  // Reads from the console's end until `count` bytes have come (or 5 s have passed).
  std::string ReadConsole(std::size_t count) {
    std::string got;
    while (got.size() < count) {
      pollfd ready{console, POLLIN, 0};
      if (poll(&ready, 1, 5000) <= 0) break;
      char buffer[256];
      const ssize_t n = read(console, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  ScratchDir dir;
  std::string path;
  int listener = -1;
  int console = -1;
};

TEST_F(PosixConsoleSocket, OutputLeavesAsTheDoorWroteIt) {
  Attach();
  const std::string door = "\x1b[2J\x1b[0;2;37;40mGr\x81\xe1" "e\xb0\r\n";
  ASSERT_EQ(ConsoleWrite(door.data(), static_cast<int>(door.size())), kDosOk);
  SoundOn(800);  // no speaker of its own: the bell goes to the console
  SoundOff();
  Delay(0);
  const std::string want = door + "\a";
  EXPECT_EQ(fixture::Printable(ReadConsole(want.size())), fixture::Printable(want));
}

TEST_F(PosixConsoleSocket, TheConsolesBytesArePcKeysAlready) {
  Attach();
  // 0 and a scan code, a code page 437 umlaut, and a lone ESC need no waiting.
  const std::string keys("\0H\x84\x1b" "q", 5);
  ASSERT_EQ(write(console, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  std::string got;
  for (std::size_t i = 0; i < keys.size(); ++i) got.push_back(static_cast<char>(ConsoleReadKey()));
  EXPECT_EQ(fixture::Printable(got), fixture::Printable(keys));
  EXPECT_FALSE(ConsoleKeyPressed());
}

TEST_F(PosixConsoleSocket, AConsoleThatGoesAwayLeavesTheDoorHeadless) {
  Attach();
  ASSERT_EQ(ConsoleWrite("vorher", 6), kDosOk);
  Delay(0);
  EXPECT_EQ(ReadConsole(6), "vorher");
  close(console);
  console = -1;
  // SIGPIPE is not ignored in this test program: a write that raised it would end it.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(ConsoleWrite("danach", 6), kDosOk);
    Delay(0);
  }
  EXPECT_FALSE(ConsoleKeyPressed());
  EXPECT_EQ(TerminalWaitFd(), -1);
}

TEST_F(PosixConsoleSocket, NoConsoleListeningMeansNoLocalConsole) {
  close(listener);
  listener = socket(AF_UNIX, SOCK_STREAM, 0);
  unlink(path.c_str());
  TerminalStart();
  EXPECT_EQ(TerminalWaitFd(), -1);
  EXPECT_EQ(ConsoleWrite("x", 1), kDosOk);
  EXPECT_FALSE(ConsoleKeyPressed());
  std::string why;
  EXPECT_EQ(ConsoleSocketAttach(path, "", why), -1);
  EXPECT_EQ(why, "No such file or directory");
  EXPECT_EQ(ConsoleSocketAttach(std::string(200, 'a'), "", why), -1);
  EXPECT_EQ(why, "socket path too long");
}

TEST(PosixConsoleSocketUser, OwnUserOrOneNamedInTheList) {
  const passwd* root = getpwuid(0);
  ASSERT_NE(root, nullptr);
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  const uid_t rootUid = 0;
  const uid_t nobodyUid = nobody->pw_uid;
  const std::string rootName = root->pw_name;
  struct Case {
    const char* name;
    uid_t peer;
    uid_t own;
    std::string allow;
    bool want;
  };
  const Case cases[] = {
      {"our own user", nobodyUid, nobodyUid, "", true},
      {"another user, no list", rootUid, nobodyUid, "", false},
      {"named alone", rootUid, nobodyUid, rootName, true},
      {"named among others, with blanks", rootUid, nobodyUid, "daemon, " + rootName + " ,bin", true},
      {"only a longer name", rootUid, nobodyUid, rootName + "x", false},
      {"its number is not its name", rootUid, nobodyUid, "0", false},
      {"a user without a name", 4000000000u, nobodyUid, "4000000000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConsoleSocketUserAllowed(c.peer, c.own, c.allow), c.want);
  }
}

}  // namespace
