#include "sysopcon/alert.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

namespace {

struct State {
  std::string program;
  std::vector<pid_t> running;
  std::deque<std::vector<std::string>> queued;
};
State state;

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

std::string Launch(std::vector<std::string> args) {
  args.insert(args.begin(), state.program);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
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
    RunChild(argv.data(), report[1]);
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
  state.running.push_back(child);
  return std::string();
}

}  // namespace

void AlertStart(const std::string& program) {
  state.queued.clear();
  state.program = program;
}

std::string AlertRun(const std::vector<std::string>& args) {
  if (state.program.empty()) return std::string();
  if (static_cast<int>(state.running.size()) < kAlertsAtOnce) return Launch(args);
  if (static_cast<int>(state.queued.size()) >= kAlertsQueued) return "zu viele Alarme auf einmal, dieser entf\xc3\xa4llt";
  state.queued.push_back(args);
  return std::string();
}

std::string AlertReap() {
  pid_t ended;
  while ((ended = waitpid(-1, nullptr, WNOHANG)) > 0) {
    state.running.erase(std::remove(state.running.begin(), state.running.end(), ended), state.running.end());
  }
  std::string why;
  while (static_cast<int>(state.running.size()) < kAlertsAtOnce && !state.queued.empty()) {
    std::vector<std::string> args = std::move(state.queued.front());
    state.queued.pop_front();
    const std::string failed = Launch(std::move(args));
    if (!failed.empty()) why = failed;
  }
  return why;
}

int AlertsRunning() { return static_cast<int>(state.running.size()); }
