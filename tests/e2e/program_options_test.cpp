// Every program and script answers --help and --version on standard output with exit
// code 0, and a wrong command line with its usage on standard error and exit code 2,
// before it touches the terminal, the line or a file: run from a door directory with
// every program in it, the directory's listing and times stay as they were.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/pty_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Answer {
  int exitCode = -1;
  std::string output;  // standard output alone, on the pseudo-terminal
  std::string errors;  // standard error alone
};

// Runs `program` of `door` with `args` on a pseudo-terminal of its own, standard
// error into a file outside the door directory.
Answer RunFrom(const ScratchDir& door, const ScratchDir& aside, const std::string& program,
           const std::vector<std::string>& args) {
  std::string command = "exec \"$0\" \"$@\" 2>\"$ERRORS\" </dev/null";
  std::vector<std::string> shellArgs = {"-c", command, door.Path() + "/" + program};
  shellArgs.insert(shellArgs.end(), args.begin(), args.end());
  PtyOptions options;
  options.program = "/bin/sh";
  options.args = shellArgs;
  options.workingDir = door.Path();
  options.env = {"HOME=" + aside.Path(), "ERRORS=" + aside.Path() + "/errors",
                 "DOOR_SYSOP_SOCKET=" + door.Path() + "/sysop.sock", "TERM=xterm"};
  PtyProcess process(options);
  Answer answer;
  answer.exitCode = process.Wait(10s);
  process.Read(100ms);
  for (const char c : process.Output()) {
    if (c != '\r') answer.output += c;
  }
  answer.errors = aside.Read("errors");
  return answer;
}

// Each entry below `dir` with its size and modification time.
std::map<std::string, std::string> Listing(const std::string& dir) {
  std::map<std::string, std::string> listing;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    struct stat st = {};
    lstat(entry.path().c_str(), &st);
    listing[entry.path().string()] = std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                                     std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_mode);
  }
  return listing;
}

void ExpectWithin80Columns(const std::string& text) {
  std::size_t columns = 0;  // characters of the line so far, UTF-8 counted as one
  for (const char byte : text) {
    if (byte == '\n') {
      columns = 0;
    } else if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80 && ++columns == 81) {
      ADD_FAILURE() << "a line of the usage is wider than 80 columns:\n" << text;
      return;
    }
  }
}

// A door directory as installed: every program and script beside the sample's files
// and a chat-time table.
void InstallDoor(const ScratchDir& door) {
  for (const char* program : {"chatdoor", "timeedit", "sysopcon", "make_board", "chatdoor-check"}) {
    fs::copy_file(BuiltProgram(program), door.Path() + "/" + program);
  }
  for (const char* script : {"door32-run.sh", "door-nodes.sh"}) {
    fs::copy_file(std::string(DOOR_SOURCE_DIR) + "/tools/" + script, door.Path() + "/" + script);
  }
  fs::copy(std::string(DOOR_SOURCE_DIR) + "/sample/door", door.Path());
  door.Write("TOV_TIME.K7R", std::string(336, '\1'));
  door.MakeDir("node1");
}

TEST(ProgramOptions, HelpVersionAndWrongCommandLinesTouchNothing) {
  struct Case {
    const char* program;
    const char* usageStart;
    std::vector<std::string> wrong;  // a wrong command line
  };
  const Case cases[] = {
      {"chatdoor", "usage: chatdoor", {"--no-such-option"}},
      {"timeedit", "usage: timeedit", {"--no-such-option"}},
      {"timeedit", "usage: timeedit", {"TOV_TIME.K7R"}},
      {"sysopcon", "Aufruf: sysopcon", {"--no-such-option"}},
      {"make_board", "usage: make_board", {"--no-such-option"}},
      {"chatdoor-check", "usage: chatdoor-check", {"--no-such-option"}},
      {"door32-run.sh", "usage: door32-run.sh", {"--no-such-option"}},
      {"door-nodes.sh", "usage: door-nodes.sh", {"--no-such-option", "node1"}},
  };
  ScratchDir door;
  ScratchDir aside;
  InstallDoor(door);
  const auto before = Listing(door.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const Answer version = RunFrom(door, aside, c.program, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output, std::string(c.program) + " " DOOR_VERSION "\n");
    EXPECT_EQ(version.errors, "");

    const Answer help = RunFrom(door, aside, c.program, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.output.starts_with(c.usageStart)) << help.output;
    EXPECT_EQ(help.output.find('\x1b'), std::string::npos) << "the terminal was touched:\n" << help.output;
    EXPECT_EQ(help.errors, "");
    ExpectWithin80Columns(help.output);

    const Answer wrong = RunFrom(door, aside, c.program, c.wrong);
    EXPECT_EQ(wrong.exitCode, 2) << wrong.output << wrong.errors;
    EXPECT_EQ(wrong.output, "");
    EXPECT_NE(wrong.errors.find(c.usageStart), std::string::npos) << wrong.errors;

    EXPECT_EQ(Listing(door.Path()), before) << "the door directory changed";
  }
}

// The door leaves the board's own words on its command line alone, as before: only a
// first argument shaped like a long option of small letters is refused.
TEST(ProgramOptions, DoorKeepsTheBoardsWords) {
  ScratchDir door;
  ScratchDir aside;
  InstallDoor(door);
  const std::vector<std::vector<std::string>> boardLines = {
      {"--Zorro"}, {"-l", "--no-such-option"}, {"-S"}, {"5", "--help"}, {"--"}, {"-x"}};
  for (const auto& args : boardLines) {
    SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
    const Answer answer = RunFrom(door, aside, "chatdoor", args);
    EXPECT_EQ(answer.exitCode, 0);  // the door's own stop: no RA
    EXPECT_NE(answer.output.find("RA Variable nicht gefunden"), std::string::npos) << answer.output;
  }
}

}  // namespace
