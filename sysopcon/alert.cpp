// The alert program: fork, then in the child the standard streams on /dev/null, the
// signals back to their defaults, and execvp with an argument vector. A pipe that the
// exec closes tells the console whether the program could be started.

#include "sysopcon/alert.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// In the child, between fork and exec: system calls only.
[[noreturn]] void RunChild(char* const argv[], int report) {
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (null > STDERR_FILENO) close(null);
  }
  // The console ignores SIGPIPE and catches others; the program starts afresh.
  for (int number : {SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP}) signal(number, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execvp(argv[0], argv);
  const int error = errno;
  ssize_t ignored = write(report, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

}  // namespace

std::string AlertStart(const std::string& program, const std::string& callerName, const std::string& pageReason,
                       pid_t doorPid, const std::string& doorUser) {
  std::string name = program;
  std::string caller = callerName;
  std::string reason = pageReason;
  std::string pidText = std::to_string(doorPid);
  std::string user = doorUser;
  char* const argv[] = {name.data(), caller.data(), reason.data(), pidText.data(), user.data(), nullptr};
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return std::strerror(errno);
  const pid_t child = fork();
  if (child < 0) {
    const int error = errno;
    close(report[0]);
    close(report[1]);
    return std::strerror(error);
  }
  if (child == 0) {
    close(report[0]);
    RunChild(argv, report[1]);
  }
  close(report[1]);
  int error = 0;
  ssize_t got;
  do {
    got = read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof error)) {
    waitpid(child, nullptr, 0);
    return std::strerror(error);
  }
  return std::string();
}

void AlertReap() {
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}
