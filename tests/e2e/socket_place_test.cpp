// The console socket's default place: without a path, a console and a door of the same
// user meet in a directory of that user's own (made 0700 by the console), never under a
// name in a shared directory that another user could take first; a directory there that
// is not the console's own stops the console with one line.

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/sysopcon_fixture.h"
#include "tests/support/fixtures.h"

namespace e2e {
namespace {

// The console run as `uid` from a copy in `home`, the user's own directory: the build
// tree may lie where that user cannot reach (a clone under root's 0700 home).
PtyOptions ConsoleAs(int uid, const std::string& home) {
  const std::string program = home + "/sysopcon";
  std::filesystem::copy_file(BuiltProgram("sysopcon"), program, std::filesystem::copy_options::overwrite_existing);
  if (chown(program.c_str(), uid, uid) != 0) throw std::runtime_error("chown " + program);
  PtyOptions options;
  options.program = program;
  options.env = {"HOME=" + home};
  options.runAsUid = uid;
  return options;
}

bool WaitOutput(TerminalRun& run, std::string_view text) {
  return run.Process().ReadUntil([&](const std::string& all) { return all.find(text) != std::string::npos; },
                                 kTimeout);
}

TEST(SysopConsolePlace, WithoutAPathBothSidesMeetInADirectoryOfTheUsersOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the console and the door as another user";
  Board board;
  const int uid = board.ForBoardUser();
  ScratchDir home;
  // The test runs as root, so the scratch directory starts out as root's; the console can make its
  // own directory inside only once its user owns this one.
  ASSERT_EQ(chown(home.Path().c_str(), uid, uid), 0);
  const std::string directory = home.Path() + "/.tovak-sysop";
  const std::string path = directory + "/sysop.sock";

  TerminalRun console(ConsoleAs(uid, home.Path()));
  // The space after the path makes the match end at the full socket name. Seeing this line also
  // means the directory exists before it is examined below.
  ASSERT_TRUE(WaitOutput(console, "Warte auf einen Anruf an " + path + " ")) << fixture::Printable(console.Output());
  struct stat made{};
  // lstat does not follow links, so a link to a directory would fail the S_ISDIR check.
  ASSERT_EQ(lstat(directory.c_str(), &made), 0);
  EXPECT_TRUE(S_ISDIR(made.st_mode));
  EXPECT_EQ(made.st_uid, static_cast<uid_t>(uid));
  // The mask keeps the setuid, setgid and sticky bits too, so 01700 would fail as well as 0750.
  EXPECT_EQ(made.st_mode & 07777, 0700u);

  // The door of the same user, told only `unix:`, finds it.
  int sockets[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  PtyOptions options;
  options.program = board.Program("chatdoor");
  options.workingDir = board.DoorDir();
  options.inheritFd = sockets[0];
  options.runAsUid = uid;
  options.env = board.Env("telnet:" + std::to_string(sockets[0]));
  options.env.push_back("DOOR_CONSOLE=unix:");
  options.env.push_back("HOME=" + home.Path());
  DoorRun door(options, sockets[1]);
  // The door holds its own copy; one left open here would hide the door's hang-up from the other
  // end.
  close(sockets[0]);
  // Reads both terminals in every round, so neither program stays blocked on output while the test
  // waits for the other. The condition is tested after the reads, and false means the time ran
  // out.
  const auto pump = [&](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      console.Pump();
      door.Pump();
      if (done()) return true;
      poll(nullptr, 0, 10);
    }
    return false;
  };
  ASSERT_TRUE(pump([&] { return console.Sees(kCallerName); }))
      << console.Shown().Dump() << door.Terminal().Output();
  ASSERT_TRUE(pump([&] { return door.Remote().Data().find("\x1b[2J") != std::string::npos; }));
  door.Remote().Send("\x1b");
  EXPECT_EQ(door.Process().Wait(kTimeout), 0);
  EXPECT_EQ(door.Terminal().Output(), "") << "attached, nothing to say";
  console.Process().Type("q");
  EXPECT_EQ(console.Process().Wait(kTimeout), 0);
}

TEST(SysopConsolePlace, ADirectoryThereThatIsNotTheConsolesOwnStopsIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the console as another user";
  constexpr int kUser = kBoardUser;
  struct Case {
    const char* name;
    std::function<void(const std::string& directory, const std::string& home)> plant;
  };
  const Case cases[] = {
      {"another user's directory", [](const std::string& d, const std::string&) { mkdir(d.c_str(), 0777); }},
      {"its own, open to others",
       [](const std::string& d, const std::string&) {
         // Root makes the directory and hands it over last, so the owner is right and only the
         // 0777 mode can be the reason to stop. chmod sets that mode exactly, whereas mkdir's
         // would be cut by the umask.
         mkdir(d.c_str(), 0700);
         chmod(d.c_str(), 0777);
         chown(d.c_str(), kUser, kUser);
       }},
      {"a link to a directory of its own",
       [](const std::string& d, const std::string& home) {
         const std::string real = home + "/real";
         mkdir(real.c_str(), 0700);
         chown(real.c_str(), kUser, kUser);
         symlink(real.c_str(), d.c_str());
         // lchown acts on the link itself; chown would follow it and give the real directory back
         // to root, and the case would then test a wrong owner instead of a link.
         lchown(d.c_str(), 0, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir home;
    ASSERT_EQ(chown(home.Path().c_str(), kUser, kUser), 0);
    const std::string directory = home.Path() + "/.tovak-sysop";
    c.plant(directory, home.Path());
    TerminalRun console(ConsoleAs(kUser, home.Path()));
    EXPECT_EQ(console.Process().Wait(kTimeout), 1);
    EXPECT_NE(console.Output().find(directory + ": besteht schon und ist kein eigenes Verzeichnis dieser Konsole"),
              std::string::npos)
        << fixture::Printable(console.Output());
    // exists follows links, so in the link case this looks inside the real directory.
    EXPECT_FALSE(std::filesystem::exists(directory + "/sysop.sock"));
  }
}

}  // namespace
}  // namespace e2e
