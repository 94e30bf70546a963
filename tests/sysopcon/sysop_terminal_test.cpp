// The console's own terminal output: a terminal that takes nothing (Ctrl-S, a stalled
// ssh, a terminal not read for a while) never holds the console up, and loses nothing:
// once it takes again it gets all that waited, in order.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "sysopcon/sysop_terminal.h"

namespace {

// Standard output on a pipe that the test reads (or does not), put back at the end.
class SysopTerminalOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(ends), 0);
    saved = dup(STDOUT_FILENO);
    ASSERT_EQ(dup2(ends[1], STDOUT_FILENO), STDOUT_FILENO);
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    SysopTerminalRestore();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(ends[0]);
    close(ends[1]);
  }
  std::string ReadAll() {
    std::string got;
    char buffer[65536];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    return got;
  }
  int ends[2] = {-1, -1};
  int saved = -1;
};

TEST_F(SysopTerminalOutput, ATerminalThatTakesNothingHoldsNothingUpAndLosesNothing) {
  SysopTerminalStart();
  std::string screen;
  for (int i = 0; screen.size() < 1 << 20; ++i) screen += "Zeile " + std::to_string(i) + "\r\n";
  // Far more than a pipe holds: the call returns with the rest waiting.
  SysopTerminalRaw(screen);
  EXPECT_GE(SysopTerminalOutputFd(), 0);
  SysopTerminalFlush(false);
  EXPECT_GE(SysopTerminalOutputFd(), 0) << "no room: the output still waits";

  // The terminal takes again: all of it comes, in order.
  std::string taken = ReadAll();
  for (int round = 0; round < 10000 && SysopTerminalOutputFd() >= 0; ++round) {
    pollfd room{SysopTerminalOutputFd(), POLLOUT, 0};
    ASSERT_EQ(poll(&room, 1, 1000), 1);
    SysopTerminalFlush(true);
    taken += ReadAll();
  }
  EXPECT_EQ(SysopTerminalOutputFd(), -1);
  taken += ReadAll();
  EXPECT_EQ(taken.size(), screen.size());
  EXPECT_TRUE(taken == screen);
}

}  // namespace
