// The console's own terminal output: a terminal that takes nothing (Ctrl-S, a stalled
// ssh, a terminal not read for a while) never holds the console up; after the stall
// time the waiting output is given up, and the view is drawn anew once the terminal
// takes again. What the terminal did take is the output's front, in order.

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "sysopcon/sysop_terminal.h"

namespace {

long long NowMs() {
  struct timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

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

TEST_F(SysopTerminalOutput, ATerminalThatTakesNothingHoldsNothingUp) {
  SysopTerminalStart();
  std::string screen;
  for (int i = 0; screen.size() < 1 << 20; ++i) screen += "Zeile " + std::to_string(i) + "\r\n";
  // Far more than a pipe holds: the call returns with the rest waiting.
  SysopTerminalRaw(screen);
  EXPECT_GE(SysopTerminalOutputFd(), 0);
  EXPECT_GT(SysopTerminalStallAt(), 0);
  EXPECT_FALSE(SysopTerminalFlush(0, NowMs()));
  EXPECT_GE(SysopTerminalOutputFd(), 0) << "not stalled yet: the output still waits";

  // The stall time over without a byte taken: the output is given up.
  EXPECT_FALSE(SysopTerminalFlush(0, SysopTerminalStallAt()));
  const std::string taken = ReadAll();
  EXPECT_EQ(taken, screen.substr(0, taken.size()));
  SysopTerminalRaw("spaeter");  // output after the stall goes on; the view comes anew too
  ASSERT_GE(SysopTerminalOutputFd(), 0);
  pollfd room{SysopTerminalOutputFd(), POLLOUT, 0};
  ASSERT_EQ(poll(&room, 1, 1000), 1);
  EXPECT_TRUE(SysopTerminalFlush(room.revents, NowMs())) << "the terminal takes again: the view comes anew";
  EXPECT_FALSE(SysopTerminalFlush(room.revents, NowMs()));
  EXPECT_EQ(SysopTerminalOutputFd(), -1);
  EXPECT_EQ(ReadAll(), "spaeter");
}

}  // namespace
