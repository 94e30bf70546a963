// Output that cannot leave never stops the door: a caller who stops reading, or a board
// that puts the door's standard output on a pipe it never reads, leaves the door
// taking keys and ending as usual.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

// The chat's pane text a sysop types: letters, and Enter now and then so that the pane
// scrolls.
std::string Typing(int count) {
  std::string keys;
  for (int i = 0; i < count; ++i) keys += (i % 40 == 39) ? '\r' : static_cast<char>('a' + i % 26);
  return keys;
}

// The caller's end of the line takes nothing: after the chat screen fills the socket,
// every echo waits. The sysop still types and ESC still ends the door at once, long
// before the line would count as lost.
TEST(StalledOutput, ACallerWhoStopsReadingDoesNotStopTheSysop) {
  Board board;
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const int small = 4096;
  ASSERT_EQ(setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  PtyOptions options;
  options.program = board.Program("chatdoor");
  options.args = {"-s"};
  options.env = board.Env("telnet:" + std::to_string(pair[1]));
  options.workingDir = board.DoorDir();
  options.inheritFd = pair[1];
  PtyProcess door(options);
  close(pair[1]);
  ASSERT_TRUE(door.ReadUntil([](const std::string& out) { return out.find(kCallerHandle) != std::string::npos; },
                             kTimeout))
      << "the sysop's chat screen";
  const std::string keys = Typing(400);
  for (char key : keys) door.Type(std::string(1, key));
  ASSERT_TRUE(door.ReadUntil([](const std::string& out) { return out.find("wxyz") != std::string::npos; },
                             kTimeout))
      << "the sysop's keys reach the sysop's pane";
  door.Type("\x1b");
  EXPECT_EQ(door.Wait(kTimeout), 0);
  close(pair[0]);
}

// Standard output is a pipe that its reader never empties: once it is full the local
// screen is given up after a while, and the caller's keys go on being answered.
TEST(StalledOutput, AStandardOutputNobodyReadsIsGivenUp) {
  Board board;
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  int screen[2];
  ASSERT_EQ(pipe(screen), 0);
  const std::string program = board.Program("chatdoor");
  std::vector<std::string> env = board.Env("telnet:" + std::to_string(pair[1]));
  env.push_back("LANG=C.UTF-8");
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(screen[1], 1);
    dup2(null, 2);
    if (chdir(board.DoorDir().c_str()) != 0) _exit(126);
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != pair[1]) close(fd);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-s"), nullptr};
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  close(pair[1]);
  close(screen[1]);
  Caller caller(pair[0], true);
  const auto pumpUntil = [&](const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < end) {
      caller.Pump();
      poll(nullptr, 0, 10);
    }
    return done();
  };
  ASSERT_TRUE(pumpUntil([&] { return caller.Data().find(kCallerHandle) != std::string::npos; }, kTimeout));
  // Far more local output than the pipe holds: every key is echoed on the sysop's screen.
  const std::string keys = Typing(8000);
  caller.Send(keys);
  ASSERT_TRUE(pumpUntil([&] { return caller.Data().size() > 8000; }, kTimeout)) << "the echoes reach the caller";
  caller.Send("\x1b");
  int status = 0;
  bool ended = false;
  pumpUntil([&] { return ended = ended || waitpid(pid, &status, WNOHANG) == pid; }, kTimeout + 10s);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "the door ends after the caller's ESC";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  int held = 0;
  ASSERT_EQ(ioctl(screen[0], FIONREAD, &held), 0);
  EXPECT_GT(held, fcntl(screen[0], F_GETPIPE_SZ) - 4096) << "the pipe was full";
  close(screen[0]);
}

}  // namespace
}  // namespace e2e
