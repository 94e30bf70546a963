// The process services: parameter 0 as the full path the program was started by,
// the parameters cut as texts, the environment, and the local clock's fields.

#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/posix/process/process.h"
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
