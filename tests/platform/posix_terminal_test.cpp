// The sysop's terminal on a pseudo-terminal named by DOOR_CONSOLE: raw for the run and
// its modes put back exactly, output rendered and handed on at a wait, keys decoded,
// the cursor and the bell, and the way out through a signal or EndProgram.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/posix/terminal/terminal.h"
#include "tests/platform/posix_system_call_faults.h"

namespace {

int signalToRaise = 0;

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

class LocalTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    setenv("DOOR_CONSOLE", ttyname(slave), 1);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    setenv("LANG", "C.UTF-8", 1);
  }
  void TearDown() override {
    TerminalRestore();
    unsetenv("DOOR_CONSOLE");
    close(master);
    close(slave);
  }
  // Reads from the terminal's far side until `want` has come (or 5 s have passed).
  std::string ReadUntil(const std::string& want) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.find(want) == std::string::npos && std::chrono::steady_clock::now() < end) {
      struct pollfd ready = {master, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[256];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  void Type(std::string_view bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  int master = -1;
  int slave = -1;
  termios before = {};
};

TEST_F(LocalTerminal, RawForTheRunAndModesRestoredExactly) {
  TerminalStart();
  termios during = {};
  ASSERT_EQ(tcgetattr(slave, &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(during.c_oflag & OPOST, 0u);
  EXPECT_EQ(during.c_iflag & (ICRNL | IXON), 0u);
  TerminalRestore();
  termios after = {};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(SameModes(before, after));
  EXPECT_EQ(ReadUntil("\x1b[0m\x1b[?25h"), "\x1b[0m\x1b[?25h");
  TerminalRestore();  // a second time changes nothing and writes nothing
  struct pollfd ready = {master, POLLIN, 0};
  EXPECT_EQ(poll(&ready, 1, 0), 0);
}

// The screen's write fails (EIO: the terminal has gone bad) at its first or a later
// write: the door goes on without a local screen, what was written before stays the
// only output, and the terminal's modes are put back at the end.
TEST_F(LocalTerminal, AScreenWriteThatFailsLeavesTheDoorHeadlessAndTheModesPutBack) {
  struct Case {
    int nth;
    std::string want;  // what reached the terminal
  };
  const Case cases[] = {{1, ""}, {2, "eins"}, {3, "einszwei"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nth);
    TerminalStart();
    syscall_fault::FailNth(c.nth, EIO, false, {syscall_fault::Call::Write});
    for (const char* word : {"eins", "zwei", "drei", "vier"}) {
      ASSERT_EQ(ConsoleWrite(word, 4), kDosOk);
      Delay(1);
    }
    const bool failed = syscall_fault::Failed();
    syscall_fault::Off();
    EXPECT_TRUE(failed);
    EXPECT_FALSE(ConsoleReportsWanted());
    TerminalRestore();
    std::string got;
    struct pollfd ready = {master, POLLIN, 0};
    while (poll(&ready, 1, 100) > 0) {
      char buffer[256];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, c.want) << "nothing after the failed write, not even the restore sequence";
    termios after = {};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_TRUE(SameModes(before, after));
  }
}

TEST_F(LocalTerminal, OutputIsRenderedAndHandedOnAtAWait) {
  TerminalStart();
  ASSERT_EQ(ConsoleOpen(), kDosOk);
  const char door[] = "\x1b[2J\x1b[0;2;37;40mGr\x81\xe1" "e\xb0\r\n";
  ASSERT_EQ(ConsoleWrite(door, sizeof door - 1), kDosOk);
  struct pollfd ready = {master, POLLIN, 0};
  EXPECT_EQ(poll(&ready, 1, 0), 0) << "gathered until a wait";
  Delay(1);
  const std::string want = "\x1b[2J\x1b[H\x1b[0;37;40mGr\u00fc\u00df" "e\u2591\r\n";
  EXPECT_EQ(ReadUntil(want), want);
}

TEST_F(LocalTerminal, KeysArriveAsPcKeys) {
  TerminalStart();
  EXPECT_FALSE(ConsoleKeyPressed());
  Type("\x1b[Aq\r\x7f\xc3\xa4\x03");
  const std::string want = std::string("\0H", 2) + "q\r\b\x84\x03";
  std::string got;
  for (std::size_t i = 0; i < want.size(); ++i) got.push_back(static_cast<char>(ConsoleReadKey()));
  EXPECT_EQ(got, want);
  Type("\x1b");
  EXPECT_EQ(ConsoleReadKey(), 27);
  EXPECT_FALSE(ConsoleKeyPressed());
}

// A door that only asks (key checks, or time-slice releases and key checks, never a
// read) still gets a lone Esc once the rest of a sequence has failed to come, and a key
// typed long after it began asking.
TEST_F(LocalTerminal, KeysReachADoorThatOnlyAsks) {
  TerminalStart();
  struct Case {
    const char* name;
    bool timeSlice;
    int typeAfterMs;
    const char* typed;
    std::uint8_t key;
  };
  const Case cases[] = {
      {"lone Esc, key checks", false, 0, "\x1b", 27},
      {"lone Esc, time-slice releases", true, 0, "\x1b", 27},
      {"a key 2 s later, key checks", false, 2000, "k", 'k'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::thread typist([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.typeAfterMs));
      Type(c.typed);
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool pressed = false;
    while (!pressed && std::chrono::steady_clock::now() < end) {
      if (c.timeSlice) {
        Registers regs;
        regs.ax = 0x1680;
        Intr(kIntMultiplex, regs);
      }
      pressed = ConsoleKeyPressed();
    }
    typist.join();
    ASSERT_TRUE(pressed);
    EXPECT_EQ(ConsoleReadKey(), c.key);
    EXPECT_FALSE(ConsoleKeyPressed());
  }
}

TEST_F(LocalTerminal, CursorShapeAndBellReachOnlyTheTerminal) {
  TerminalStart();
  Registers regs;
  regs.ax = 0x0100;
  regs.cx = 0xFFFF;
  Intr(kIntVideo, regs);
  regs.cx = 0x0607;
  Intr(kIntVideo, regs);
  SoundOn(800);
  SoundOn(800);  // the same tone going on: no second bell
  SoundOff();
  SoundOn(10);   // too low for a tone
  SoundOn(400);
  SoundOff();
  Delay(0);
  const std::string want = "\x1b[?25l\x1b[?25h\a\a";
  EXPECT_EQ(ReadUntil(want), want);
}

TEST_F(LocalTerminal, DeviceThatCannotBeOpenedRunsWithoutConsole) {
  setenv("DOOR_CONSOLE", "/nonexistent/tty", 1);
  TerminalStart();
  EXPECT_EQ(TerminalWaitFd(), -1);
  EXPECT_EQ(ConsoleOpen(), kDosOk);
  EXPECT_EQ(ConsoleWrite("x", 1), kDosOk);
  EXPECT_FALSE(ConsoleKeyPressed());
}

// Runs `entry` as a program would, in a child with the pty as its console; returns the
// wait status.
int RunChild(void (*entry)()) {
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    char name[] = "door";
    char* argv[] = {name, nullptr};
    RunProgram(1, argv, entry);
    _exit(99);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST_F(LocalTerminal, EndProgramRestoresAndExitsWithTheCode) {
  int status = RunChild([] {
    ConsoleWrite("bye", 3);
    EndProgram(7);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  termios after = {};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(SameModes(before, after));
  EXPECT_EQ(ReadUntil("bye\x1b[0m\x1b[?25h"), "bye\x1b[0m\x1b[?25h");
}

// A request to end reaches the program at its next wait. Without a line to a caller,
// SIGHUP and SIGTERM end it as any other does: by the same signal, after the end's own
// work. Either way the terminal is put back.
TEST_F(LocalTerminal, SignalRestoresAndEndsByTheSameSignal) {
  for (int number : {SIGTERM, SIGHUP, SIGINT, SIGUSR1}) {
    SCOPED_TRACE(number);
    signalToRaise = number;
    int status = RunChild([] {
      raise(signalToRaise);
      for (;;) Delay(1000);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), number);
    termios after = {};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_TRUE(SameModes(before, after));
  }
}

}  // namespace

namespace {

// Standard output is the caller's line (a board that hands the line down as stdout):
// nothing of the local screen may reach it, not even the restore at the end.
TEST(LocalTerminalLine, StandardOutputThatIsTheLineGetsNoLocalOutput) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    close(pair[0]);
    dup2(pair[1], STDOUT_FILENO);
    close(pair[1]);
    int none = open("/dev/null", O_RDONLY);
    dup2(none, STDIN_FILENO);
    unsetenv("DOOR_CONSOLE");
    setenv("FOSSIL", "raw:1", 1);
    char name[] = "door";
    char* argv[] = {name, nullptr};
    RunProgram(1, argv, [] {
      ConsoleWrite("local screen", 12);
      Delay(0);
      EndProgram(0);
    });
  }
  close(pair[1]);
  std::string got;
  char buffer[256];
  ssize_t n;
  while ((n = read(pair[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
  close(pair[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(got, "");
}

// In both directions at once the sysop's screen gets a text before the caller does: the
// terminal's gathered output is handed on before the line's transmit buffer goes out.
TEST(LocalTerminalLine, LocalOutputLeavesBeforeTheLines) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    close(pair[0]);
    setenv("DOOR_CONSOLE", ttyname(slave), 1);
    const std::string fossil = "raw:" + std::to_string(pair[1]);
    setenv("FOSSIL", fossil.c_str(), 1);
    char name[] = "door";
    char* argv[] = {name, nullptr};
    RunProgram(1, argv, [] {
      Registers regs;
      regs.SetAh(0x04);
      Intr(kIntFossil, regs);
      ConsoleWrite("local", 5);
      regs.SetAh(0x01);
      regs.SetAl('R');
      Intr(kIntFossil, regs);
      regs.SetAh(0x03);  // a status request hands the transmit buffer to the line
      Intr(kIntFossil, regs);
      Delay(200);
      EndProgram(0);
    });
  }
  close(pair[1]);
  char byte = 0;
  ASSERT_EQ(read(pair[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'R');
  // The caller has its byte: the sysop's screen must hold the text already.
  struct pollfd ready = {master, POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 0), 1);
  char buffer[256];
  const ssize_t n = read(master, buffer, sizeof buffer);
  ASSERT_GT(n, 0);
  EXPECT_NE(std::string(buffer, static_cast<std::size_t>(n)).find("local"), std::string::npos);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(pair[0]);
  close(master);
  close(slave);
}

}  // namespace

namespace {

// A timed wait takes in what arrives meanwhile: a sysop's key and a caller's byte that
// come during the pause are seen by the tests right after it, which need not ask the
// kernel again; and the pause lasts its full time. The program's exit code carries the
// answers: 1 the key, 2 the caller's byte, 4 the full pause.
TEST(LocalTerminalLine, InputDuringATimedWaitIsSeenByTheTestAfterIt) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    close(pair[0]);
    setenv("DOOR_CONSOLE", ttyname(slave), 1);
    const std::string fossil = "raw:" + std::to_string(pair[1]);
    setenv("FOSSIL", fossil.c_str(), 1);
    char name[] = "door";
    char* argv[] = {name, nullptr};
    RunProgram(1, argv, [] {
      Registers regs;
      regs.SetAh(0x04);
      Intr(kIntFossil, regs);
      regs.SetAh(0x01);
      regs.SetAl('R');  // tells the test that the pause begins
      Intr(kIntFossil, regs);
      const auto start = std::chrono::steady_clock::now();
      Delay(1000);
      const bool fullPause = std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(1000);
      const bool key = ConsoleKeyPressed();
      regs.SetAh(0x03);
      Intr(kIntFossil, regs);
      const bool lineByte = (regs.ax & 0x0100) != 0;
      EndProgram((key ? 1 : 0) | (lineByte ? 2 : 0) | (fullPause ? 4 : 0));
    });
  }
  close(pair[1]);
  char byte = 0;
  ASSERT_EQ(read(pair[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'R');
  ASSERT_EQ(write(master, "k", 1), 1);
  ASSERT_EQ(write(pair[0], "c", 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1 | 2 | 4);
  close(pair[0]);
  close(master);
  close(slave);
}

}  // namespace
