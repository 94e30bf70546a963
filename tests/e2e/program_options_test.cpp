// The programs answer --help and --version on standard output with exit code 0, and
// the sysop's helper programs refuse an option they do not know with exit code 2 (the
// door leaves every other argument to its own command line).

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/pty_process.h"

namespace {

struct Answer {
  int exitCode = -1;
  std::string output;  // standard output alone
};

Answer RunProgram(const std::string& program, const std::string& argument) {
  Answer answer;
  const std::string command = BuiltProgram(program) + " " + argument + " 2>/dev/null </dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return answer;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) answer.output += buffer;
  const int status = pclose(pipe);
  answer.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return answer;
}

TEST(ProgramOptions, HelpVersionAndUnknownOptions) {
  struct Case {
    const char* program;
    const char* helpStart;
    bool refusesUnknown;
  };
  const Case cases[] = {
      {"sysopcon", "Aufruf: sysopcon", true},
      {"make_board", "usage: make_board", true},
      {"chatdoor-check", "usage: chatdoor-check", true},
      {"chatdoor", "usage: chatdoor", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const Answer version = RunProgram(c.program, "--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output, std::string(c.program) + " 0.2\n");
    const Answer help = RunProgram(c.program, "--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.output.starts_with(c.helpStart)) << help.output;
    std::size_t columns = 0;  // characters of the line so far, UTF-8 counted as one
    for (const char byte : help.output) {
      if (byte == '\n') {
        columns = 0;
      } else if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80 && ++columns == 81) {
        ADD_FAILURE() << "a line of --help is wider than 80 columns:\n" << help.output;
      }
    }
    if (c.refusesUnknown) {
      EXPECT_EQ(RunProgram(c.program, "--no-such-option").exitCode, 2);
    }
  }
}

}  // namespace
