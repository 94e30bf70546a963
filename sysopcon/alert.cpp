/*
 * Starts a child process for each alert and limits how many run together. AlertRun launches at
 * once while a place is free and queues otherwise; only AlertReap frees places and launches from
 * the queue, so without regular calls to it waiting alerts never start. Launch, used by both, adds
 * a child to the shared `running` list only once its exec has worked.
 */
#include "sysopcon/alert.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string_view>

namespace {

struct State {
  std::string program;
  std::vector<pid_t> running;
  std::deque<std::pair<std::vector<std::string>, std::vector<std::string>>> queued;  // arguments, settings
};
State state;

// In the child, between fork and exec: system calls only.
[[noreturn]] void RunChild(char* const argv[], char* const envp[], int report) {
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    // If the console had a standard stream closed, open may have returned 0, 1 or 2, and closing
    // that would undo the redirection.
    if (null > STDERR_FILENO) close(null);
  }
  // The console ignores SIGPIPE and catches others; the program starts afresh.
  for (int number : {SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP}) signal(number, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execvpe(argv[0], argv, envp);
  const int error = errno;
  ssize_t ignored = write(report, &error, sizeof error);
  (void)ignored;
  // Not exit, which would flush the console's copied stdio buffers and run its exit handlers in
  // the child.
  _exit(127);
}

// The console's environment with `added` (NAME=value) in place of any of those names.
std::vector<char*> Environment(std::vector<std::string>& added) {
  std::vector<char*> envp;
  for (char** item = environ; *item != nullptr; ++item) {
    const std::string_view have(*item);
    bool replaced = false;
    for (const std::string& add : added) {
      const std::size_t equals = add.find('=');
      // The '=' is part of the comparison: adding PATH=/x replaces PATH=/bin but leaves PATHEXT=y.
      replaced = replaced || (equals != std::string::npos && have.starts_with(std::string_view(add).substr(0, equals + 1)));
    }
    if (!replaced) envp.push_back(*item);
  }
  for (std::string& add : added) envp.push_back(add.data());
  envp.push_back(nullptr);
  return envp;
}

std::string Launch(std::vector<std::string> args, std::vector<std::string> env) {
  // Inserted before any pointer is taken, since it can move the strings that argv points into.
  args.insert(args.begin(), state.program);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Made before the fork: the child only calls the system.
  const std::vector<char*> envp = Environment(env);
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
    RunChild(argv.data(), envp.data(), report[1]);
  }
  // The parent's write end must go first, or the read below would never see the end of file that
  // means success.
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

std::string AlertRun(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  if (state.program.empty()) return std::string();
  // A free place implies an empty queue, as AlertReap refills places before it returns, so a new
  // alert cannot overtake a waiting one.
  if (static_cast<int>(state.running.size()) < kAlertsAtOnce) return Launch(args, env);
  if (static_cast<int>(state.queued.size()) >= kAlertsQueued) return "zu viele Alarme auf einmal, dieser entf\xc3\xa4llt";
  state.queued.emplace_back(args, env);
  return std::string();
}

std::string AlertReap() {
  pid_t ended;
  while ((ended = waitpid(-1, nullptr, WNOHANG)) > 0) {
    state.running.erase(std::remove(state.running.begin(), state.running.end(), ended), state.running.end());
  }
  std::string why;
  // A failed launch takes no place, so the loop goes on to the next entry; if the program cannot
  // start, the whole queue is used up and the last reason is returned.
  while (static_cast<int>(state.running.size()) < kAlertsAtOnce && !state.queued.empty()) {
    auto [args, env] = std::move(state.queued.front());
    state.queued.pop_front();
    const std::string failed = Launch(std::move(args), std::move(env));
    if (!failed.empty()) why = failed;
  }
  return why;
}

