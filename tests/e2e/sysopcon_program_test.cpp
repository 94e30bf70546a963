// The sysop console as a program: raw mode while it runs and the terminal restored on
// every way out (q, Ctrl-C, a signal) with its socket removed; the socket's path from
// the environment; socket places that are not safe, or taken, are refused at start.

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/sysopcon_fixture.h"
#include "tests/support/fixtures.h"

namespace e2e {
namespace {

// Runs sysopcon in a pseudo-terminal and judges it from outside: by its exit code, the bytes it
// writes, the terminal's modes and the files it leaves. ConsoleOptions prepares the launch, and
// WaitOutput holds a test back until the idle line is out, after which keys or signals may follow.
// All tests but the last walk a table of cases, with SCOPED_TRACE naming the one that failed.
PtyOptions ConsoleOptions(std::vector<std::string> args, std::vector<std::string> env = {}) {
  PtyOptions options;
  options.program = BuiltProgram("sysopcon");
  options.args = std::move(args);
  options.env = std::move(env);
  return options;
}

// Searches the raw output from the start and feeds no screen, so Sees() on the same run finds
// nothing new until Pump() is called.
bool WaitOutput(TerminalRun& run, std::string_view text) {
  return run.Process().ReadUntil([&](const std::string& all) { return all.find(text) != std::string::npos; },
                                 kTimeout);
}

// A socket file at `path` that nobody listens on, as a console that died leaves it.
void LeaveStaleSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Closing does not unlink the file that bind() made, so it stays behind, and a connect to it is
  // refused.
  close(fd);
}

TEST(SysopConsoleProgram, EveryWayOutRestoresTheTerminalAndRemovesTheSocket) {
  struct Case {
    const char* name;
    std::function<void(PtyProcess&)> leave;
    int wantCode;
  };
  // Ctrl-C as a key must end with 0, but a SIGINT sent to the process with 130 (128 + 2): with
  // ISIG off, the typed byte 3 raises no signal and reaches the program as input.
  const Case cases[] = {
      {"q", [](PtyProcess& p) { p.Type("q"); }, 0},
      {"Q", [](PtyProcess& p) { p.Type("Q"); }, 0},
      {"Ctrl-C", [](PtyProcess& p) { p.Type("\x03"); }, 0},
      {"SIGTERM", [](PtyProcess& p) { p.Signal(SIGTERM); }, 128 + SIGTERM},
      {"SIGHUP", [](PtyProcess& p) { p.Signal(SIGHUP); }, 128 + SIGHUP},
      {"SIGINT", [](PtyProcess& p) { p.Signal(SIGINT); }, 128 + SIGINT},
  };
  const termios fresh = FreshTerminalModes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.Path() + "/sysop.sock";
    TerminalRun console(ConsoleOptions({"--socket", path}));
    // Modes and socket are looked at only after this line is out; earlier, the console might still
    // be setting them up.
    ASSERT_TRUE(WaitOutput(console, "Warte auf einen Anruf an " + path + " "))
        << fixture::Printable(console.Output());
    termios during{};
    // On Linux the master end answers with the modes of the terminal the console runs on, so no
    // descriptor of the other end is needed, and the same query still works after the console has
    // exited.
    ASSERT_EQ(tcgetattr(console.Process().MasterFd(), &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw while it runs";
    struct stat socketFile{};
    ASSERT_EQ(stat(path.c_str(), &socketFile), 0);
    EXPECT_TRUE(S_ISSOCK(socketFile.st_mode));
    // Without --allow the socket is for its owner alone.
    EXPECT_EQ(socketFile.st_mode & 0777, 0600u);

    // Other keys while idle leave it running: extended ones among them, whose scan codes
    // are 'Q' (PageDown) and Ctrl-C (Ctrl-Space).
    console.Process().Type("x\x1b[A\x1b[6~" + std::string(1, '\0') + "\x1b");
    // The pause also sets the lone ESC at the end apart from the key that comes next; sent
    // together, the two could be taken for one sequence.
    console.Process().Read(std::chrono::milliseconds(150));
    c.leave(console.Process());
    EXPECT_EQ(console.Process().Wait(kTimeout), c.wantCode) << fixture::Printable(console.Output());
    termios after{};
    ASSERT_EQ(tcgetattr(console.Process().MasterFd(), &after), 0);
    EXPECT_TRUE(SameModes(after, fresh));
    const std::string& output = console.Output();
    // The last ten bytes are the attribute reset (4) and the sequence that shows the cursor (6),
    // so nothing may be written after them. The idle line seen above guarantees that the output is
    // long enough for the substr.
    EXPECT_EQ(output.substr(output.size() - 10), "\x1b[0m\x1b[?25h") << fixture::Printable(output);
    EXPECT_FALSE(std::filesystem::exists(path));
    // The lock lies beside the socket under the same name plus .lock, and has to go with it.
    EXPECT_FALSE(std::filesystem::exists(path + ".lock"));
  }
}

TEST(SysopConsoleProgram, TheSocketPathComesFromTheEnvironmentUnlessGiven) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string want;
  };
  // The first and last rows also set the sources that must lose, so the ranking is tested too:
  // --socket, then DOOR_SYSOP_SOCKET, then a fixed name under XDG_RUNTIME_DIR. The last row also
  // covers the spelling with an equals sign.
  const Case cases[] = {
      {"DOOR_SYSOP_SOCKET", {}, {"DOOR_SYSOP_SOCKET=" + dir.Path() + "/a.sock", "XDG_RUNTIME_DIR=" + dir.Path()},
       dir.Path() + "/a.sock"},
      {"XDG_RUNTIME_DIR", {}, {"XDG_RUNTIME_DIR=" + dir.Path()}, dir.Path() + "/tovak-sysop.sock"},
      {"--socket before both", {"--socket=" + dir.Path() + "/b.sock"},
       {"DOOR_SYSOP_SOCKET=" + dir.Path() + "/a.sock", "XDG_RUNTIME_DIR=" + dir.Path()}, dir.Path() + "/b.sock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalRun console(ConsoleOptions(c.args, c.env));
    // The blank after the path makes the match cover the whole name; without it, a longer path
    // with the same beginning would pass.
    ASSERT_TRUE(WaitOutput(console, "Warte auf einen Anruf an " + c.want + " ")) << fixture::Printable(console.Output());
    EXPECT_TRUE(std::filesystem::exists(c.want));
    console.Process().Type("q");
    EXPECT_EQ(console.Process().Wait(kTimeout), 0);
    // The cases share one directory, so each console has to clear its socket away before the next
    // one starts.
    EXPECT_FALSE(std::filesystem::exists(c.want));
  }
}

TEST(SysopConsoleProgram, ItsOwnTextIsInTheTerminalsCharacterSet) {
  struct Case {
    const char* lang;
    std::string want;  // the bytes of "s\u00fc" on that terminal
  };
  // Code page 437's 128-159 would be C1 controls on an 8-bit terminal: the plain letter.
  const Case cases[] = {{"LANG=C.UTF-8", "s\xc3\xbc"}, {"LANG=C", "su"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    ScratchDir dir;
    dir.MakeDir("s\u00fc");
    // The directory's name on disk is the same in both cases; only the path as shown differs, so
    // under LANG=C the line must read su although the console opens the real name.
    TerminalRun console(ConsoleOptions({"--socket", dir.Path() + "/s\u00fc/x.sock"}, {c.lang}));
    ASSERT_TRUE(WaitOutput(console, "Warte auf einen Anruf an " + dir.Path() + "/" + c.want + "/x.sock "))
        << fixture::Printable(console.Output());
    console.Process().Type("q");
    EXPECT_EQ(console.Process().Wait(kTimeout), 0);
  }
}

TEST(SysopConsoleProgram, AnUnsafeOrTakenSocketPlaceIsRefused) {
  struct Case {
    const char* name;
    std::function<std::string(const ScratchDir&)> prepare;  // returns the socket path
    std::vector<std::string> extraArgs;
    int wantCode;
    const char* want;  // on the console's terminal
  };
  // Code 1 goes with a socket place that is refused, code 2 with a command line that cannot be
  // used.
  const Case cases[] = {
      {"a directory others may write",
       [](const ScratchDir& d) {
         d.MakeDir("open");
         // Set with chmod because the umask does not apply to it, so the directory really is
         // writable by others.
         chmod((d.Path() + "/open").c_str(), 0777);
         return d.Path() + "/open/sysop.sock";
       },
       {}, 1, "auch f\u00fcr andere beschreibbar"},
      {"a file that is not a socket",
       [](const ScratchDir& d) {
         d.Write("sysop.sock", "keep me");
         return d.Path() + "/sysop.sock";
       },
       {}, 1, "besteht schon und ist kein Socket dieser Konsole"},
      {"a lock file that is not ours",
       [](const ScratchDir& d) {
         // Another user's file where one can hand it over; else one that is no plain file.
         const std::string lock = d.Path() + "/sysop.sock.lock";
         d.Write("sysop.sock.lock", "");
         if (getuid() != 0 || chown(lock.c_str(), 65534, 65534) != 0) {
           // The plain file has to go first, since mkfifo fails on a name that exists.
           std::filesystem::remove(lock);
           mkfifo(lock.c_str(), 0600);
         }
         return d.Path() + "/sysop.sock";
       },
       {}, 1, "ist keine Sperrdatei dieser Konsole"},
      {"a directory that is missing", [](const ScratchDir& d) { return d.Path() + "/missing/sysop.sock"; }, {}, 1,
       "No such file or directory"},
      {"an unknown user to allow", [](const ScratchDir& d) { return d.Path() + "/sysop.sock"; },
       {"--allow", "no-such-user-here"}, 2, "unbekannter Benutzer no-such-user-here"},
      {"an unknown option", [](const ScratchDir& d) { return d.Path() + "/sysop.sock"; }, {"--sockt"}, 2,
       "unbekannte Angabe --sockt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = c.prepare(dir);
    std::vector<std::string> args = {"--socket", path};
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    TerminalRun console(ConsoleOptions(args));
    // No wait for the idle line here: each case must end by itself, without a key or a signal.
    EXPECT_EQ(console.Process().Wait(kTimeout), c.wantCode);
    EXPECT_NE(console.Output().find(c.want), std::string::npos) << console.Output();
  }
  // The loop checks only code and message, so one more run looks at the content of the file in the
  // way.
  ScratchDir kept;
  kept.Write("sysop.sock", "keep me");
  TerminalRun console(ConsoleOptions({"--socket", kept.Path() + "/sysop.sock"}));
  console.Process().Wait(kTimeout);
  EXPECT_EQ(kept.Read("sysop.sock"), "keep me") << "a file in the way stays as it was";
}

TEST(SysopConsoleProgram, OneConsoleAtASocketAndAStaleOneReplaced) {
  ScratchDir dir;
  const std::string path = dir.Path() + "/sysop.sock";
  LeaveStaleSocket(path);
  // Binding to a path that exists fails, so reaching the idle line shows that the stale file was
  // replaced.
  TerminalRun first(ConsoleOptions({"--socket", path}));
  ASSERT_TRUE(WaitOutput(first, "Warte auf einen Anruf")) << fixture::Printable(first.Output());

  // Started while the first still runs, so the socket it meets is a live one, unlike the stale
  // file above.
  TerminalRun second(ConsoleOptions({"--socket", path}));
  EXPECT_EQ(second.Process().Wait(kTimeout), 1);
  EXPECT_NE(second.Output().find("dort wartet schon eine Konsole"), std::string::npos) << second.Output();
  EXPECT_TRUE(std::filesystem::exists(path)) << "the refused one leaves the first one's socket alone";

  first.Process().Type("q");
  EXPECT_EQ(first.Process().Wait(kTimeout), 0);
  // Checked after the first console has exited, so that a note written late would be found as
  // well.
  EXPECT_EQ(first.Output().find("Abgewiesen"), std::string::npos) << "the second one never came in as a door";
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".lock"));
}

}  // namespace
}  // namespace e2e
