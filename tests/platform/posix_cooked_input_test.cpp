// A board's pseudo-terminal as the line, cooked until the door makes it raw: the keys
// the caller typed meanwhile reach the door as typed (the CR the terminal made an LF is
// Enter again), and the line ends typed for the board before any other key are not the
// door's. What comes after the change, and a terminal that was raw already, stay as
// they are. Also a cursor key whose bytes come in separate reads, as on a socket, and
// the board's terminal named once more as the sysop's (/dev/tty): no second reader.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/posix/core/event_loop.h"
#include "platform/posix/terminal/terminal.h"
#include "terminal/key_decode.h"
#include "tests/platform/line_peer.h"

namespace {

using namespace line_test;

class CookedLineTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEvents(); }
  void TearDown() override {
    LineDriverUnload();
    unsetenv("FOSSIL");
    if (master_ >= 0) close(master_);
  }
  // A fresh pseudo-terminal, cooked as a new one is unless `raw`; the driver closes
  // the slave when it brought the line up.
  void Open(bool raw) {
    LineDriverUnload();
    if (master_ >= 0) close(master_);
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (raw) {
      termios mode{};
      tcgetattr(slave_, &mode);
      cfmakeraw(&mode);
      tcsetattr(slave_, TCSANOW, &mode);
    }
  }
  // Types `keys` at the caller's end; while cooked, waits for the terminal's echo, so
  // that they are in before the line comes up.
  void Type(const std::string& keys, bool echoed) {
    if (keys.empty()) return;
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    std::size_t seen = 0;
    while (echoed && seen < keys.size()) {
      pollfd p{master_, POLLIN, 0};
      ASSERT_GT(poll(&p, 1, 10000), 0) << "no echo";
      char buffer[256];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) seen += static_cast<std::size_t>(n);
    }
  }
  // What the door takes from the line, until it has `count` bytes (or 10 s pass).
  std::string Take(std::size_t count) {
    std::string got = ReceiveAll();
    while (got.size() < count) {
      pollfd p{slave_, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) break;
      got += ReceiveAll();
    }
    return got;
  }

  int master_ = -1;
  int slave_ = -1;
};

TEST_F(CookedLineTest, KeysTypedWhileCookedAreTheCallersKeys) {
  struct Case {
    const char* name;
    bool raw;            // the terminal was raw already
    std::string before;  // typed before the line comes up
    std::string after;   // typed after
    std::string want;
  };
  const Case cases[] = {
      {"the Enter after the board's menu choice", false, "\r", "Test\r", "Test\r"},
      {"CR LF for the board", false, "\r\n", "Test\r", "Test\r"},
      {"a reason typed ahead", false, "Test\r", "", "Test\r"},
      {"the board's Enter, then keys typed ahead", false, "\rTe", "st\r", "Test\r"},
      {"keys without a line end", false, "ab", "c\r", "abc\r"},
      {"an LF after the change stays LF", false, "", "a\n", "a\n"},
      {"a terminal raw already", true, "\r", "a", "\ra"},
  };
  for (const char* kind : {"raw", "stdio"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind) + ": " + c.name);
      Open(c.raw);
      Type(c.before, !c.raw);
      // The stdio line's input is standard input: the slave stands in for it here.
      const int savedInput = dup(STDIN_FILENO);
      if (std::string(kind) == "stdio") dup2(slave_, STDIN_FILENO);
      LoadLine(std::string(kind) == "raw" ? "raw:" + std::to_string(slave_) : "stdio");
      Fossil(0x04);
      termios mode{};
      ASSERT_EQ(tcgetattr(slave_, &mode), 0);
      EXPECT_EQ(mode.c_lflag & ICANON, 0u) << "raw once up";
      Type(c.after, false);
      EXPECT_EQ(Take(c.want.size()), c.want);
      LineDriverUnload();
      dup2(savedInput, STDIN_FILENO);
      close(savedInput);
      if (std::string(kind) == "stdio") close(slave_);
    }
  }
}

// An arrow key whose bytes come in reads of their own on a terminal line is dropped whole,
// as on a socket; the keys around it stay.
TEST_F(CookedLineTest, ACursorKeySplitAcrossReadsIsOneKey) {
  for (const char* kind : {"raw", "stdio"}) {
    SCOPED_TRACE(kind);
    Open(false);
    const int savedInput = dup(STDIN_FILENO);
    if (std::string(kind) == "stdio") dup2(slave_, STDIN_FILENO);
    LoadLine(std::string(kind) == "raw" ? "raw:" + std::to_string(slave_) + ",keys" : "stdio,keys");
    Fossil(0x04);
    std::string got;
    Type("a", false);
    got += Take(1);
    for (const char* piece : {"\x1b", "[", "D"}) {
      Type(piece, false);
      pollfd p{slave_, POLLIN, 0};
      ASSERT_GT(poll(&p, 1, 10000), 0);
      // The door waits a little meanwhile, as the reason entry does: each piece is a
      // read of its own.
      EventWait(EventNowMs() + 5);
      got += ReceiveAll();
    }
    Type("b", false);
    got += Take(1);
    EventWait(EventNowMs() + kKeyEscapeWaitMs + 20);
    got += ReceiveAll();
    EXPECT_EQ(got, "ab");
    LineDriverUnload();
    dup2(savedInput, STDIN_FILENO);
    close(savedInput);
    if (std::string(kind) == "stdio") close(slave_);
  }
}

// A board's passthru socket as a raw line (Synchronet's Socket): the Enter typed with
// the door's number already waits on it when the line comes up, and is the board's.
class WaitingLineTest : public LinePairTest {};

TEST_F(WaitingLineTest, LineEndsWaitingBeforeTheLineIsUpAreTheBoards) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
    std::string want;
  };
  const Case cases[] = {
      {"the Enter with the door's number", "\r", "Test\r", "Test\r"},
      {"CR LF and CR NUL", std::string("\r\n\r\0", 4), "Test\r", "Test\r"},
      {"keys typed ahead", "Te", "st\r", "Test\r"},
      {"an Enter once the line is up", "", "\r", "\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Renew();
    Put(peer_, c.before);
    LoadLine(Setting("raw", ",keys"));
    Fossil(0x04);
    Put(peer_, c.after);
    std::string got;
    for (int i = 0; i < 100 && got.size() < c.want.size(); ++i) got += ReceiveAll();
    EXPECT_EQ(got, c.want);
  }
}

// DOOR_CONSOLE=/dev/tty on a board whose pseudo-terminal is the stdio line names the
// line under another name: the door takes it for no console, so no keyboard of the
// sysop's reads the caller's keys (which would part a key's bytes between two readers).
TEST(BoardTerminal, TheLinesTerminalUnderAnotherNameIsNoConsole) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int notices[2];
  ASSERT_EQ(pipe(notices), 0);
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(notices[1], STDERR_FILENO);
    setenv("FOSSIL", "stdio", 1);
    setenv("DOOR_CONSOLE", "/dev/tty", 1);
    ResetEvents();
    LineDriverLoad();
    TerminalStart();
    const bool none = EventSourceAt(kEventKeyboard).fd < 0 && EventSourceAt(kEventScreen).fd < 0;
    _exit(none ? 0 : 3);
  }
  close(notices[1]);
  std::string said;
  char buffer[512];
  ssize_t n;
  while ((n = read(notices[0], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<std::size_t>(n));
  close(notices[0]);
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  close(slave);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a keyboard or screen on the line's terminal";
  EXPECT_NE(said.find("DOOR_CONSOLE /dev/tty is the line; no local console"), std::string::npos) << said;
}

}  // namespace
