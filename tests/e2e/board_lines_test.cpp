// The door run as each family of Linux boards runs it: on a cooked pseudo-terminal
// through door32-run.sh with the sysop at the console (stdio boards), connecting back to
// a port the board opened, on a socket that is standard input, output and error
// (inetd), and on a serial line. Every terminal line has its modes back however the
// door ends; the listen: wait can be left at the keyboard.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/sysopcon_fixture.h"
#include "tests/support/fixtures.h"

namespace e2e {
namespace {

// The door on a pseudo-terminal that is the caller's: what the door writes there is
// the caller's screen (code page 437).
class TerminalCaller {
 public:
  explicit TerminalCaller(const PtyOptions& options) : process_(options) {}
  PtyProcess& Process() { return process_; }
  void Pump() {
    process_.Read(std::chrono::milliseconds(0));
    const std::string& output = process_.Output();
    if (output.size() > fed_) {
      screen_.Feed(std::string_view(output).substr(fed_));
      fed_ = output.size();
    }
  }
  const Screen& Shown() const { return screen_; }
  bool Sees(std::string_view text) const { return ScreenHas(screen_, text); }

 private:
  PtyProcess process_;
  Screen screen_;
  std::size_t fed_ = 0;
};

termios ModesOf(int fd) {
  termios modes{};
  EXPECT_EQ(tcgetattr(fd, &modes), 0);
  return modes;
}

// ENiGMA½'s io: stdio: DOOR32.SYS with handle -1, the door on a cooked pseudo-terminal
// through door32-run.sh as the board calls it, the sysop at the console. The caller's
// Backspace (DEL) and an arrow key in the reason work as a PC caller's keys; nothing
// meant for the sysop reaches the caller; the terminal is as before at the end.
TEST(StdioBoard, APageOnACookedTerminalWithTheSysopAtTheConsole) {
  enum class Ending { CallerEsc, Signal };
  for (Ending ending : {Ending::CallerEsc, Ending::Signal}) {
    SCOPED_TRACE(ending == Ending::CallerEsc ? "caller's ESC" : "SIGTERM");
    ConsoleRig rig;
    rig.StartConsole();
    const Board& board = rig.TheBoard();
    const std::string drop = board.RaDir() + "/DOOR32.SYS";
    std::filesystem::copy_file(std::string(DOOR_SOURCE_DIR) + "/tools/door32/enigma.sys", drop);
    PtyOptions options;
    options.program = std::string(DOOR_SOURCE_DIR) + "/tools/door32-run.sh";
    options.args = {drop};
    options.workingDir = board.DoorDir();
    options.env = {"CHATDOOR=" + board.Program("chatdoor"), "MAKE_BOARD=" + BuiltProgram("make_board"),
                   "DOOR_CONSOLE=unix:" + rig.SocketPath()};
    const termios before = FreshTerminalModes();
    TerminalCaller caller(options);
    const auto wait = [&](const std::function<bool()>& done) {
      return rig.WaitFor([&] {
        caller.Pump();
        return done();
      });
    };
    const auto dump = [&] { return rig.Dump() + "caller's terminal:\n" + caller.Shown().Dump(); };

    // The sysop takes the door as soon as it is attached, to see its start-up report.
    ASSERT_TRUE(wait([&] { return rig.ConsoleSees(" Start "); })) << dump();
    rig.Console().Process().Type("3");  // the node of the DOOR32.SYS
    bool reported = false;
    ASSERT_TRUE(wait([&] {
      reported = reported || rig.ConsoleSees("Fossil gefunden");
      return caller.Process().Output().find("\x1b[2J") != std::string::npos;
    })) << dump();
    EXPECT_EQ(ModesOf(caller.Process().MasterFd()).c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw for the call";
    caller.Process().Type("Hallx\x7fo\x1b[D!\r");
    ASSERT_TRUE(wait([&] { return caller.Shown().Glyph(20, 20) != U' '; })) << dump();
    EXPECT_EQ(caller.Shown().Text(16, 13, 6), "Hallo!") << dump();
    EXPECT_TRUE(reported) << "the report is the sysop's";
    EXPECT_EQ(caller.Process().Output().find("Fossil"), std::string::npos) << "and never the caller's";

    rig.Console().Process().Type("j");
    ASSERT_TRUE(wait([&] { return rig.ConsoleSees("HANS MEIER") && caller.Sees("HANS MEIER"); })) << dump();
    if (ending == Ending::CallerEsc) {
      caller.Process().Type("\x1b");
      EXPECT_EQ(caller.Process().Wait(kTimeout), 0) << dump();
    } else {
      // The board ending the node: a hang-up, ended as a lost carrier is.
      caller.Process().Signal(SIGTERM);
      EXPECT_EQ(caller.Process().Wait(kTimeout), 0) << dump();
    }
    EXPECT_TRUE(SameModes(before, ModesOf(caller.Process().MasterFd())));
    const std::string log = board.ReadDoorFile("CHAT.LOG");
    EXPECT_NE(log.find("REAS0N ENtEREd>Hallo!<"), std::string::npos) << fixture::Printable(log);
  }
}

// A board's standard I/O (Synchronet's Standard): the board reads the caller's menu
// choice from the cooked pseudo-terminal and runs the door, and the Enter typed after
// the choice waits there, made an LF by the terminal. It is the board's, not the
// reason's first key; keys typed ahead before the door is up count as typed.
TEST(StdioBoard, KeysTypedBeforeTheDoorIsUpAreTheCallersOwn) {
  struct Case {
    const char* name;
    std::string ahead;  // typed with the menu choice, before the door is up
    std::string then;   // typed once the page screen shows
    std::string reason;
  };
  const Case cases[] = {
      {"the board's Enter", "\r", "Test\r", "Test"},
      {"the reason typed ahead", "Test\r", "", "Test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    const std::string drop = board.RaDir() + "/DOOR32.SYS";
    std::filesystem::copy_file(std::string(DOOR_SOURCE_DIR) + "/tools/door32/synchronet-3.22a-standard.sys", drop);
    PtyOptions options;
    // The board's part: one line (the menu choice) read from the cooked terminal.
    options.program = "/bin/sh";
    options.args = {"-c", "IFS= read -r choice && exec \"$0\" \"$1\"",
                    std::string(DOOR_SOURCE_DIR) + "/tools/door32-run.sh", drop};
    options.workingDir = board.DoorDir();
    options.env = {"CHATDOOR=" + board.Program("chatdoor"), "MAKE_BOARD=" + BuiltProgram("make_board")};
    TerminalCaller caller(options);
    caller.Process().Type("2\r" + c.ahead);
    ASSERT_TRUE(caller.Process().ReadUntil(
        [](const std::string& output) { return output.find("\x1b[2J") != std::string::npos; }, kTimeout));
    caller.Process().Type(c.then);
    ASSERT_TRUE(caller.Process().ReadUntil(
        [&](const std::string&) { return board.ReadDoorFile("CHAT.LOG").find("REAS0N") != std::string::npos; },
        kTimeout))
        << fixture::Printable(caller.Process().Output());
    const std::string log = board.ReadDoorFile("CHAT.LOG");
    EXPECT_NE(log.find("REAS0N ENtEREd>" + c.reason + "<"), std::string::npos) << fixture::Printable(log);
    caller.Process().Signal(SIGTERM);
    EXPECT_EQ(caller.Process().Wait(kTimeout), 0);
  }
}

// A pseudo-terminal used as the serial device: raw for the run, and back to the modes it
// had after the caller's ESC, a hang-up (the SIGHUP a board's line gives) and SIGTERM.
TEST(SerialLine, ThePseudoTerminalIsLeftAsItWasFound) {
  struct Case {
    const char* name;
    int signal;  // 0: the caller presses ESC
  };
  for (const Case& c : {Case{"ESC", 0}, Case{"hang-up", SIGHUP}, Case{"SIGTERM", SIGTERM}}) {
    SCOPED_TRACE(c.name);
    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    const termios before = ModesOf(slave);
    Board board;
    Session session(board, "chatdoor", {"-s"}, Line::None, {"FOSSIL=serial:" + std::string(name)});
    ASSERT_TRUE(session.WaitChat()) << session.Dump();
    EXPECT_EQ(ModesOf(slave).c_lflag & (ICANON | ECHO | ISIG), 0u);
    if (c.signal == 0) {
      ASSERT_EQ(write(master, "\x1b", 1), 1);
      EXPECT_EQ(session.End(), 0) << session.Dump();
    } else {
      // A hang-up by signal ends as the lost carrier it is.
      session.Door().Signal(c.signal);
      EXPECT_EQ(session.End(), 0) << session.Dump();
    }
    EXPECT_TRUE(SameModes(before, ModesOf(slave)));
    close(master);
    close(slave);
  }
}

// The caller's connection handed over in the two other ways of Linux boards: the door
// connects back to a port the board opened (ENiGMA½'s io: socket, through
// door32-run.sh), or the socket is standard input, output and error (inetd, systemd
// socket activation). The caller gets the page screen and nothing of the sysop's report.
TEST(SocketBoards, ConnectBackAndInetdServeTheCaller) {
  for (bool inetd : {false, true}) {
    SCOPED_TRACE(inetd ? "inetd" : "connect-back");
    Board board;
    PtyOptions options;
    options.program = board.Program("chatdoor");
    options.workingDir = board.DoorDir();
    int board_end = -1;
    int listener = -1;
    if (inetd) {
      int sockets[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
      const std::string fd = std::to_string(sockets[0]);
      options.program = "/bin/sh";
      options.args = {"-c", "exec \"$0\" 0<&" + fd + " 1>&" + fd + " 2>&" + fd + " " + fd + "<&-",
                      board.Program("chatdoor")};
      options.inheritFd = sockets[0];
      options.env = board.Env("telnet:0");
      board_end = sockets[1];
      PtyProcess door(options);
      close(sockets[0]);
      Caller caller(board_end, true);
      ASSERT_TRUE(door.ReadUntil([&](const std::string&) {
        caller.Pump();
        return caller.Data().find("\x1b[2J") != std::string::npos;
      }, kTimeout)) << fixture::Printable(caller.Data());
      EXPECT_EQ(caller.Data().find("Fossil"), std::string::npos) << fixture::Printable(caller.Data());
      EXPECT_EQ(caller.Commands().substr(0, 6), "\xff\xfb\x01\xff\xfb\x03");
      caller.HangUp();
      EXPECT_EQ(door.Wait(kTimeout), 0);
      continue;
    }
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // As ENiGMA½ runs it: door32-run.sh with the board's port and its DOOR32.SYS.
    const std::string drop = board.RaDir() + "/DOOR32.SYS";
    std::filesystem::copy_file(std::string(DOOR_SOURCE_DIR) + "/tools/door32/enigma.sys", drop);
    options.program = std::string(DOOR_SOURCE_DIR) + "/tools/door32-run.sh";
    options.args = {"--connect", "127.0.0.1:" + std::to_string(ntohs(address.sin_port)), drop};
    options.env = {"CHATDOOR=" + board.Program("chatdoor"), "MAKE_BOARD=" + BuiltProgram("make_board"),
                   "DOOR32_CHARSET=utf8in"};
    PtyProcess door(options);
    pollfd ready{listener, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, static_cast<int>(kTimeout.count())), 1) << door.Read(100ms);
    Caller caller(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC), false);
    close(listener);
    ASSERT_TRUE(door.ReadUntil([&](const std::string&) {
      caller.Pump();
      return caller.Data().find("\x1b[2J") != std::string::npos;
    }, kTimeout)) << fixture::Printable(caller.Data());
    EXPECT_EQ(caller.Data().find('\xff'), std::string::npos) << "raw: no telnet on a board's own port";
    EXPECT_EQ(caller.Data().find("Fossil"), std::string::npos);
    EXPECT_NE(door.Output().find("Fossil gefunden"), std::string::npos) << "the report stays on the sysop's screen";
    caller.HangUp();
    EXPECT_EQ(door.Wait(kTimeout), 0);
  }
  // A board port that takes no connection: no driver, and one line that says why.
  Board board;
  Session session(board, "chatdoor", {}, Line::None, {"FOSSIL=connect:127.0.0.1:" + std::to_string(FreePort())});
  EXPECT_EQ(session.End(), 0);
  EXPECT_NE(session.Door().Output().find("cannot connect to 127.0.0.1:"), std::string::npos)
      << fixture::Printable(session.Door().Output());
  EXPECT_TRUE(session.SysopSees("X Fossil nicht gefunden !!!!")) << session.Dump();
}

// The listen: wait for a caller ends at the sysop's keyboard, with exit code 0, a line
// that says so and the terminal as it was.
TEST(ListenWait, TheSysopLeavesItWithEscCtrlCOrQ) {
  const termios before = FreshTerminalModes();
  for (const char* key : {"\x1b", "\x03", "q"}) {
    SCOPED_TRACE(fixture::Printable(key));
    Board board;
    PtyOptions options;
    options.program = board.Program("chatdoor");
    options.workingDir = board.DoorDir();
    options.env = board.Env("listen:127.0.0.1:" + std::to_string(FreePort()));
    PtyProcess door(options);
    ASSERT_TRUE(door.ReadUntil([](const std::string& out) { return out.find("waiting for a caller") != std::string::npos; },
                               kTimeout)) << fixture::Printable(door.Output());
    door.Type(key);
    EXPECT_EQ(door.Wait(kTimeout), 0) << fixture::Printable(door.Output());
    EXPECT_NE(door.Output().find("the wait for a caller was ended at the keyboard"), std::string::npos);
    termios after{};
    ASSERT_EQ(tcgetattr(door.MasterFd(), &after), 0);
    EXPECT_TRUE(SameModes(before, after));
  }
}

}  // namespace
}  // namespace e2e
