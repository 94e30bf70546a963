// Who gets onto the sysop's console: one door at a time (a second one is refused and
// runs headless), and a peer of another user only when the other side's setting names
// that user; a refused attach is a note on the console and a headless door.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/sysopcon_fixture.h"
#include "tests/support/fixtures.h"

namespace e2e {
namespace {

constexpr std::string_view kStartUp = "Fossil gefunden";

// Hands the board's whole scratch tree to `uid`, so that a door running as that user
// can open its files for reading and writing.
void GiveBoardTo(const Board& board, uid_t uid, gid_t gid) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(board.DoorDir()).parent_path();
  ASSERT_EQ(chown(root.c_str(), uid, gid), 0);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    ASSERT_EQ(chown(entry.path().c_str(), uid, gid), 0) << entry.path();
  }
}

TEST(SysopConsoleAccess, ASecondDoorIsRefusedAndRunsHeadless) {
  ConsoleRig rig;
  rig.StartConsole();
  DoorRun& first = rig.StartDoor();
  ASSERT_TRUE(rig.WaitFor([&] { return first.Remote().Data().find("\x1b[2J") != std::string::npos; })) << rig.Dump();
  const std::string before = rig.Console().Output();

  DoorRun& second = rig.StartDoor();
  const std::string note = "--- Abgewiesen: T\u00fcr " + std::to_string(second.Process().Pid()) + " von " +
                           UserName(getuid()) + ", es l\u00e4uft schon ein Anruf ---";
  // The note stands on the console's last row; the first door's page screen stays.
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Console().Shown().Row(25) == note; })) << rig.Dump();
  for (int row = 1; row <= 23; ++row) {
    EXPECT_EQ(rig.Console().Shown().Row(row), first.CallerScreen().Row(row)) << "row " << row;
  }
  ASSERT_TRUE(rig.WaitFor([&] { return second.Remote().Data().find("\x1b[2J") != std::string::npos; })) << rig.Dump();
  second.Remote().Send("\x1b");
  EXPECT_EQ(second.Process().Wait(kTimeout), 0) << rig.Dump();
  // Nothing of the second door reached the console beyond the note.
  rig.WaitFor([] { return false; }, std::chrono::milliseconds(100));
  const std::string after = rig.Console().Output().substr(before.size());
  EXPECT_EQ(after.find(kStartUp), std::string::npos) << fixture::Printable(after);

  first.Remote().Send("\x1b");
  EXPECT_EQ(first.Process().Wait(kTimeout), 0);
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Console().Output().find("--- Anruf beendet ---") != std::string::npos; }))
      << rig.Dump();
}

TEST(SysopConsoleAccess, APeerOfAnotherUserNeedsTheOtherSidesSetting) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to run the door as another user";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  const uid_t doorUid = nobody->pw_uid;
  const gid_t doorGid = nobody->pw_gid;
  const std::string consoleUser = UserName(getuid());

  struct Case {
    const char* name;
    bool consoleAllows;     // sysopcon --allow nobody
    bool doorAllows;        // DOOR_CONSOLE_ALLOW names the console's user
    bool openSocketFile;    // the test lets everyone at the socket file
    bool attached;          // the door's output reaches the console
    const char* consoleNote;  // in the console's output; empty: none
    const char* doorNote;     // on the door's own terminal; empty: none
  };
  const Case cases[] = {
      {"both sides allow", true, true, false, true, "", ""},
      {"the console refuses a stranger", false, true, true, false, "fremder Benutzer", ""},
      {"the door refuses a stranger's console", true, false, false, false, "--- Anruf beendet ---",
       "console of user %s refused; no local console"},
      {"the socket file keeps a stranger out", false, true, false, false, "", "Permission denied; no local console"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleRig rig;
    GiveBoardTo(rig.TheBoard(), doorUid, doorGid);
    // The door must get through the socket's directory to reach the socket at all.
    ASSERT_EQ(chmod(rig.SocketDir().c_str(), 0711), 0);
    rig.StartConsole(c.consoleAllows ? std::vector<std::string>{"--allow", "nobody"} : std::vector<std::string>{});
    if (c.openSocketFile) {
      ASSERT_EQ(chmod(rig.SocketPath().c_str(), 0666), 0);
    }
    struct stat socketFile{};
    ASSERT_EQ(stat(rig.SocketPath().c_str(), &socketFile), 0);
    EXPECT_EQ(socketFile.st_mode & 0777, c.consoleAllows || c.openSocketFile ? 0666u : 0600u);

    std::vector<std::string> env;
    if (c.doorAllows) env.push_back("DOOR_CONSOLE_ALLOW=daemon, " + consoleUser);
    DoorRun& door = rig.StartDoor(env, static_cast<int>(doorUid));
    ASSERT_TRUE(rig.WaitFor([&] { return door.Remote().Data().find("\x1b[2J") != std::string::npos; }))
        << rig.Dump();
    if (c.attached) {
      ASSERT_TRUE(rig.WaitFor([&] { return rig.Console().Output().find(kStartUp) != std::string::npos; }))
          << rig.Dump();
    }
    if (c.consoleNote[0] != '\0') {
      ASSERT_TRUE(rig.WaitFor([&] { return rig.Console().Output().find(c.consoleNote) != std::string::npos; }))
          << rig.Dump();
    }
    door.Remote().Send("\x1b");
    EXPECT_EQ(door.Process().Wait(kTimeout), 0) << rig.Dump();
    rig.WaitFor([] { return false; }, std::chrono::milliseconds(100));

    EXPECT_EQ(rig.Console().Output().find(kStartUp) != std::string::npos, c.attached) << rig.Dump();
    const std::string refusal = "--- Abgewiesen: T\u00fcr " + std::to_string(door.Process().Pid()) + " von nobody";
    EXPECT_EQ(rig.Console().Output().find(refusal) != std::string::npos, !c.consoleAllows && c.openSocketFile)
        << rig.Dump();
    std::string doorNote = c.doorNote;
    if (const std::size_t at = doorNote.find("%s"); at != std::string::npos) doorNote.replace(at, 2, consoleUser);
    if (doorNote.empty()) {
      EXPECT_EQ(door.Terminal().Output(), "");
    } else {
      EXPECT_NE(door.Terminal().Output().find(doorNote), std::string::npos) << door.Terminal().Output();
    }
  }
}

}  // namespace
}  // namespace e2e
