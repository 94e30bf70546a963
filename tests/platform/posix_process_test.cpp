// The process services: parameter 0 as the full path the program was started by,
// also when the kernel cannot tell the working directory or a file's access, the
// parameters cut as texts, the environment, the local clock's fields, and a start
// without a pipe for the signals.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/posix/core/event_loop.h"
#include "platform/posix/process/process.h"
#include "platform/posix/process/signals.h"
#include "tests/platform/posix_system_call_faults.h"
#include "tests/support/pty_process.h"

namespace {

TEST(Process, ProgramPathIsMadeAbsolute) {
  ScratchDir dir;
  dir.MakeDir("bin");
  dir.MakeDir("other");
  dir.Write("bin/chatdoor", "");
  chmod((dir.Path() + "/bin/chatdoor").c_str(), 0755);
  dir.Write("other/chatdoor", "");  // not executable: skipped
  const std::string bin = dir.Path() + "/bin";
  const std::string other = dir.Path() + "/other";
  struct Case {
    const char* name;
    std::string argv0;
    std::string workDir;
    std::string path;
    std::string want;
  };
  const Case cases[] = {
      {"absolute stays", "/bbs/door/chatdoor", "/home", "", "/bbs/door/chatdoor"},
      {"relative with a slash", "door/chatdoor", "/bbs", "", "/bbs/door/chatdoor"},
      {"leading ./ dropped", "./chatdoor", "/bbs/door", "", "/bbs/door/chatdoor"},
      {"work dir with a slash", "./chatdoor", "/", "", "/chatdoor"},
      {"found on PATH", "chatdoor", "/bbs", "/nowhere:" + other + ":" + bin, bin + "/chatdoor"},
      {"relative PATH entry", "chatdoor", dir.Path(), "bin", bin + "/chatdoor"},
      {"empty PATH entry is the work dir", "chatdoor", bin, "/nowhere::/elsewhere", bin + "/chatdoor"},
      {"PATH entry . is the work dir", "chatdoor", bin, ".", bin + "/chatdoor"},
      {"not on PATH", "chatdoor", "/bbs/door", "/nowhere", "/bbs/door/chatdoor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ProgramPath(c.argv0, c.workDir, c.path), c.want);
  }
}

TEST(Process, ParameterZeroWhenTheKernelCannotTell) {
  using syscall_fault::Call;
  ScratchDir dir;
  dir.MakeDir("bin");
  dir.Write("bin/chatdoor", "");
  chmod((dir.Path() + "/bin/chatdoor").c_str(), 0755);
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  const char* const savedPath = std::getenv("PATH");
  const std::string pathBefore = savedPath != nullptr ? savedPath : "";
  struct Case {
    const char* name;
    Call call;
    int error;
    std::string argv0;
    std::string want;
  };
  const Case cases[] = {
      // The root stands for a working directory that was removed or is out of reach.
      {"no working directory", Call::Getcwd, ENOENT, "door/chatdoor", "/door/chatdoor"},
      // A file whose access cannot be checked is no program found on PATH.
      {"no access check", Call::Access, EIO, "chatdoor", std::string(here) + "/chatdoor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("PATH", (dir.Path() + "/bin").c_str(), 1);
    char* argv[] = {const_cast<char*>(c.argv0.c_str()), nullptr};
    syscall_fault::FailNth(1, c.error, true, {c.call});
    SetCommandLine(1, argv);
    const bool failed = syscall_fault::Failed();
    syscall_fault::Off();
    setenv("PATH", pathBefore.c_str(), 1);
    EXPECT_TRUE(failed);
    EXPECT_EQ(ParamStr(0), c.want);
  }
  ResetProcess();
}

// A start where the kernel gives no pipe for the signals: the program runs on, standard
// error says so in one line, and a request to end still ends it by that signal.
TEST(Process, WithoutASignalPipeTheDoorRunsOnAndSaysSoOnce) {
  int said[2];
  ASSERT_EQ(pipe(said), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(said[1], STDERR_FILENO);
    close(said[0]);
    close(said[1]);
    syscall_fault::FailNth(1, EMFILE, true, {syscall_fault::Call::Pipe2});
    InstallSignals();
    ResetEvents();
    SignalSourceStart();
    const bool tried = syscall_fault::Failed();
    syscall_fault::Off();
    if (!tried) _exit(3);
    if (EventSourceAt(kEventSignal).fd >= 0) _exit(4);
    raise(SIGTERM);
    _exit(0);
  }
  close(said[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(said[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(said[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(text, "signals: cannot make their pipe: Too many open files; a signal to end ends the door at once\n");
}

TEST(Process, ParametersAreTextsCutAt255) {
  std::string longParam(300, 'x');
  char program[] = "/bbs/door/chatdoor";
  char local[] = "-l";
  char* argv[] = {program, local, longParam.data(), nullptr};
  SetCommandLine(3, argv);
  EXPECT_EQ(ParamCount(), 2);
  EXPECT_EQ(ParamStr(0), "/bbs/door/chatdoor");
  EXPECT_EQ(ParamStr(1), "-l");
  EXPECT_EQ(ParamStr(2).Length(), 255);
  EXPECT_EQ(ParamStr(3), "");
  EXPECT_EQ(ParamStr(-1), "");
  ResetProcess();
  EXPECT_EQ(ParamCount(), 0);
}

TEST(Process, EnvironmentByName) {
  setenv("DOOR_TEST_RA", "/ra/", 1);
  EXPECT_EQ(GetEnvVar("DOOR_TEST_RA"), "/ra/");
  unsetenv("DOOR_TEST_RA");
  EXPECT_EQ(GetEnvVar("DOOR_TEST_RA"), "");
}

TEST(Process, DateAndTimeFromTheLocalClock) {
  setenv("TZ", "UTC0", 1);
  tzset();
  // The clock the platform reads, not time(): that one is the kernel's coarse clock,
  // which may still show the last second when the fine one has passed it.
  const auto seconds = [] {
    struct timespec ts = {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
  };
  time_t before = seconds();
  DosDate date = GetDate();
  DosTime now = GetTime();
  time_t after = seconds();
  struct tm local = {};
  localtime_r(&before, &local);
  if (before == after) {
    EXPECT_EQ(date.year, local.tm_year + 1900);
    EXPECT_EQ(date.month, local.tm_mon + 1);
    EXPECT_EQ(date.day, local.tm_mday);
    EXPECT_EQ(date.dayOfWeek, local.tm_wday);
    EXPECT_EQ(now.hour, local.tm_hour);
    EXPECT_EQ(now.minute, local.tm_min);
    EXPECT_EQ(now.second, local.tm_sec);
  }
  EXPECT_GE(now.hundredths, 0);
  EXPECT_LE(now.hundredths, 99);
  unsetenv("TZ");
  tzset();
}

}  // namespace
