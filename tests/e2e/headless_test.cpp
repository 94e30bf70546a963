// A door started without any terminal, as a daemon starts it, must never sit for ever:
// when neither a keyboard nor a live line is left, it ends by itself.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

// Runs the door with standard input, output and error on /dev/null and `lineFd` kept
// open; returns its exit code, or -1 when it had not ended within `timeout`.
int RunWithoutTerminal(const Board& board, std::vector<std::string> env, std::vector<std::string> args,
                       int lineFd, std::chrono::milliseconds timeout) {
  const std::string program = board.Program("chatdoor");
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(board.DoorDir().c_str()) != 0) _exit(126);
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != lineFd) close(fd);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    poll(nullptr, 0, 20);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(HeadlessDoorTest, CallerGoneBeforeTheChatAndNoKeyboardEndsTheDoor) {
  Board board;
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  close(pair[1]);  // the caller hung up before the door came up: no carrier at start
  const std::string fossil = "raw:" + std::to_string(pair[0]);
  const std::string drop = board.DropFile();
  EXPECT_EQ(RunWithoutTerminal(board, board.Env(fossil), {"-s"}, pair[0], kTimeout), 0);
  close(pair[0]);
  // Only the direct chat's cleared request may have changed.
  std::string expected = drop;
  expected[1317] = 0;
  EXPECT_EQ(board.DropFile(), expected);
}

}  // namespace
}  // namespace e2e
