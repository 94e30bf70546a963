// The sysop's terminal after the built door, however it ended: the modes it had before
// the start, the cursor shown and the attributes reset at the end of the output. A
// signal in the chat ends the door by that signal, after the restore.

#include <signal.h>
#include <termios.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/fixtures.h"

namespace e2e {
namespace {

constexpr std::string_view kRestored = "\x1b[0m\x1b[?25h";

TEST(TerminalRestore, ModesCursorAndAttributesOnEveryWayOut) {
  enum class Ending { Escape, Stop, RunTimeError, Signal };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    Ending ending;
    int signal;
    int wantExit;
  };
  const Case cases[] = {
      {"normal end", {"-s"}, {}, Ending::Escape, 0, 0},
      {"stop message", {"-l"}, {"RA"}, Ending::Stop, 0, 0},
      {"run-time error", {"-l"}, {}, Ending::RunTimeError, 0, 100},
      // A board's SIGHUP or SIGTERM is a hang-up: the end of a lost carrier.
      {"SIGTERM in the chat", {"-s"}, {}, Ending::Signal, SIGTERM, 0},
      {"SIGHUP in the chat", {"-s"}, {}, Ending::Signal, SIGHUP, 0},
      // Any other request to end ends the door by that signal, after its own end.
      {"SIGINT in the chat", {"-s"}, {}, Ending::Signal, SIGINT, 128 + SIGINT},
      {"SIGUSR1 in the chat", {"-s"}, {}, Ending::Signal, SIGUSR1, 128 + SIGUSR1},
  };
  const termios before = FreshTerminalModes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    if (c.ending == Ending::RunTimeError) board.WriteDoorFile("TOV_TIME.K7R", "short");
    Session session(board, "chatdoor", c.args, c.ending == Ending::Stop ? Line::None : Line::Telnet, c.env);
    if (c.ending == Ending::Escape || c.ending == Ending::Signal) {
      ASSERT_TRUE(session.WaitChat()) << session.Dump();
      termios during{};
      ASSERT_EQ(tcgetattr(session.Door().MasterFd(), &during), 0);
      EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw in the chat";
      EXPECT_EQ(during.c_oflag & OPOST, 0u);
      if (c.ending == Ending::Escape) {
        session.Door().Type("\x1b");
      } else {
        session.Door().Signal(c.signal);
      }
    }
    EXPECT_EQ(session.End(), c.wantExit) << session.Dump();
    termios after{};
    ASSERT_EQ(tcgetattr(session.Door().MasterFd(), &after), 0);
    EXPECT_TRUE(SameModes(before, after));
    const std::string& output = session.Door().Output();
    ASSERT_GE(output.size(), kRestored.size());
    EXPECT_EQ(output.substr(output.size() - kRestored.size()), kRestored)
        << fixture::Printable(output.substr(output.size() > 60 ? output.size() - 60 : 0));
  }
}

}  // namespace
}  // namespace e2e
