#include "platform/posix/process/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/core/event_loop.h"
#include "platform/posix/files/files.h"
#include "platform/posix/core/system_calls.h"
#include "platform/posix/line/line_driver.h"
#include "platform/posix/process/signals.h"
#include "platform/posix/terminal/console.h"
#include "platform/posix/terminal/terminal.h"

namespace {

// At the end, output that a device takes nothing of for this long is given up.
constexpr int kEndStallMs = 300;

struct State {
  std::vector<std::string> params;  // parameter 0 first
  volatile sig_atomic_t ending = 0;
  void (*endHandler)(EndCause, int) = nullptr;
};
State state;

// A board may start the door with standard input or output closed; the numbers must
// not go to the first file the door opens, which would then count as the terminal.
void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (Sys().fcntl(fd, F_GETFD, 0) == -1 && errno == EBADF) {
      int opened = Sys().open("/dev/null", O_RDWR, 0);
      if (opened > 2) Sys().close(opened);
    }
  }
}

bool IsExecutableFile(const std::string& path) {
  struct stat info;
  return Sys().stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && Sys().access(path.c_str(), X_OK) == 0;
}

std::string Absolute(std::string_view path, std::string_view workDir) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  while (path.size() > 2 && path.substr(0, 2) == "./") path.remove_prefix(2);
  // "." (a PATH entry, empty or written so) is the working directory itself.
  if (path == ".") path = std::string_view();
  std::string full(workDir);
  if (full.empty() || full.back() != '/') full.push_back('/');
  full.append(path);
  return full;
}

std::string WorkingDirectory() {
  std::vector<char> buffer(4096);
  if (Sys().getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
  return std::string(buffer.data());
}

}  // namespace

std::string ProgramPath(std::string_view argv0, std::string_view workDir, std::string_view searchPath) {
  if (argv0.find('/') != std::string_view::npos) return Absolute(argv0, workDir);
  while (true) {
    std::size_t cut = searchPath.find(':');
    std::string_view directory = searchPath.substr(0, cut);
    // An empty entry of PATH stands for the working directory.
    std::string candidate = Absolute(directory.empty() ? "." : directory, workDir);
    if (candidate.back() != '/') candidate.push_back('/');
    candidate.append(argv0);
    if (IsExecutableFile(candidate)) return candidate;
    if (cut == std::string_view::npos) break;
    searchPath.remove_prefix(cut + 1);
  }
  return Absolute(argv0, workDir);
}

void SetCommandLine(int argc, char** argv) {
  state.params.clear();
  for (int i = 0; i < argc; ++i) state.params.emplace_back(argv[i] != nullptr ? argv[i] : "");
  if (state.params.empty()) state.params.emplace_back();
  const char* path = std::getenv("PATH");
  state.params[0] = ProgramPath(state.params[0], WorkingDirectory(), path != nullptr ? path : "");
}

void ResetProcess() { state = State{}; }

int ParamCount() { return state.params.empty() ? 0 : static_cast<int>(state.params.size()) - 1; }

Text ParamStr(int index) {
  if (index < 0 || index >= static_cast<int>(state.params.size())) return Text();
  return Text(state.params[static_cast<std::size_t>(index)]);
}

Text GetEnvVar(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value != nullptr ? Text(value) : Text();
}

DosDate GetDate() { return GetClock().date; }

DosTime GetTime() { return GetClock().time; }

// The clock counts whole milliseconds, so the moment of the call may lie up to one
// millisecond past the reading: one more keeps the pause from ending short of its time.
void Delay(unsigned milliseconds) { EventWait(EventNowMs() + milliseconds + 1); }

void RestUntilInput(unsigned milliseconds) {
  if (EventInputWaiting()) {
    EventAskKernel();
  } else if (EventInputCanArrive()) {
    EventWaitInput(EventNowMs() + milliseconds + 1);
  }
}

long long SteadyMs() { return EventNowMs(); }

DosClock GetClock() {
  struct timespec now = {};
  Sys().clock_gettime(CLOCK_REALTIME, &now);
  struct tm local = {};
  localtime_r(&now.tv_sec, &local);
  return DosClock{DosDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday},
                  DosTime{local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 10000000)},
                  static_cast<int>(local.tm_gmtoff / 60)};
}

void SetEndHandler(void (*handler)(EndCause, int)) { state.endHandler = handler; }

void EndProgram(int exitCode, EndCause cause) {
  // A request to end that came since the last wait says how the program ends.
  if (!state.ending) SignalsTakePending();
  const bool bySignal = cause == EndCause::Signal;
  // Taken first: an end inside the handler is a whole end of its own.
  if (void (*handler)(EndCause, int) = state.endHandler) {
    state.endHandler = nullptr;
    handler(cause, exitCode);
  }
  if (state.ending) _exit(bySignal ? 128 + exitCode : exitCode);
  state.ending = 1;
  // After what the handler reported: a sysop console hears how the door ended, by its
  // exit code or by the signal (then as a shell gives it, 128 + the number); a call
  // that a board's hang-up signal ended names that signal beside the exit code.
  if (bySignal) {
    ConsoleReport("ended", std::to_string(128 + exitCode), std::to_string(exitCode));
  } else if (const int hangUp = SignalHangUp()) {
    ConsoleReport("ended", std::to_string(exitCode), std::to_string(hangUp));
  } else {
    ConsoleReport("ended", std::to_string(exitCode));
  }
  EventDrain(kEndStallMs);
  // A board that stops reading a pseudo-terminal when the door ends (WWIV) still gets
  // the door's last bytes.
  LineDriverSettle();
  LineDriverRestore();
  TerminalRestore();
  if (bySignal) {
    Sys().signal(exitCode, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, exitCode);
    Sys().sigprocmask(SIG_UNBLOCK, &only, nullptr);
    Sys().raise(exitCode);
    _exit(128 + exitCode);
  }
  std::exit(exitCode);
}

int RunProgram(int argc, char** argv, void (*entry)()) {
  // The program-start state, as the platform's tests reset it.
  ResetProcess();
  ResetFiles();
  ResetSystemCalls();
  ResetConsole();
  OpenStandardDescriptors();
  SetCommandLine(argc, argv);
  // The handlers first, so that no moment of raw mode goes without a restore; the line
  // driver before the terminal, which must know the line's descriptor to keep off it.
  InstallSignals();
  ResetEvents();
  SignalSourceStart();
  LineDriverLoad();
  TerminalStart();
  entry();
  EndProgram(0);
}
