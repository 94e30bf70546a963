// The built door on a shared board host: in directories that another local user may
// write (mode 1777), a link or a file that user planted there receives nothing of the
// door's (the drop file's victim keeps its bytes, the chat goes into no transcript of
// the stranger's); the door's own records are private (0600); and on a board directory
// whose disk is full a page without answer still leaves its request in the drop file.

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/fixtures.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kStranger = 65534;  // nobody
constexpr std::string_view kNotAvailable = "Kein Sysop am Platz";
constexpr std::string_view kClosing = "ToVAK ChAt V0.2";

void PutFirst(const Board& board, std::string_view line) {
  board.WriteDoorFile("TOVAK.CFG", std::string(line) + "\r\n" + board.ReadDoorFile("TOVAK.CFG"));
}

// Runs `body` as the stranger in a child process; true when it returned true.
bool AsStranger(const std::function<bool()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kStranger) != 0 || setuid(kStranger) != 0) _exit(126);
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A directory below the board's scratch tree that every user may write, sticky as /tmp.
std::string SharedDir(const Board& board, std::string_view name) {
  const fs::path root = fs::path(board.DoorDir()).parent_path();
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const std::string dir = (root / std::string(name)).string();
  fs::create_directory(dir);
  chmod(dir.c_str(), 01777);
  return dir;
}

// The transcript names of node 3 for the seconds from now on, as the door's clock
// would make them.
std::vector<std::string> TranscriptNames(int seconds) {
  std::vector<std::string> names;
  const time_t now = time(nullptr);
  for (int i = -2; i < seconds; ++i) {
    const time_t at = now + i;
    struct tm local{};
    localtime_r(&at, &local);
    char name[64];
    strftime(name, sizeof name, "%Y%m%d-%H%M%S-3.txt", &local);
    names.emplace_back(name);
  }
  return names;
}

TEST(SharedBoardHost, AStrangersTranscriptNamesReceiveNoChat) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play a second user";
  Board board;
  const std::string chats = SharedDir(board, "chats");
  PutFirst(board, "TRANSCRIPT " + chats);
  const std::vector<std::string> names = TranscriptNames(120);
  ASSERT_TRUE(AsStranger([&] {
    for (const std::string& name : names) {
      const int fd = open((chats + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
      if (fd < 0 || fchmod(fd, 0666) != 0) return false;
      close(fd);
    }
    return true;
  }));
  Session session(board, "chatdoor", {"-s"}, Line::Telnet, {"DOOR_NODE=3"});
  ASSERT_TRUE(session.WaitChat()) << session.Dump();
  session.Door().Type("Geheim\r");
  session.Remote().Send("Auch geheim\r");
  ASSERT_TRUE(session.WaitFor([&] { return session.Sysop().Text(3, 14, 11) == "Auch geheim"; })) << session.Dump();
  session.Door().Type("\x1b");
  EXPECT_EQ(session.End(), 0) << session.Dump();
  for (const std::string& name : names) {
    EXPECT_EQ(fs::file_size(chats + "/" + name), 0u) << name;
  }
}

TEST(SharedBoardHost, TheDoorsRecordsArePrivate) {
  Board board;
  fs::create_directory(board.DoorDir() + "/chats");
  PutFirst(board, "TRANSCRIPT chats");
  PutFirst(board, "PAGELOG pages.log");
  const mode_t mask = umask(022);
  Session session(board, "chatdoor", {"-s"}, Line::Telnet, {"DOOR_NODE=3"});
  umask(mask);
  ASSERT_TRUE(session.WaitChat()) << session.Dump();
  session.Door().Type("Privat\r");
  ASSERT_TRUE(session.WaitFor([&] { return session.Sysop().Text(3, 3, 6) == "Privat"; })) << session.Dump();
  session.Door().Type("\x1b");
  EXPECT_EQ(session.End(), 0) << session.Dump();
  std::vector<std::string> made{board.DoorDir() + "/PAGES.LOG"};
  for (const auto& entry : fs::directory_iterator(board.DoorDir() + "/chats")) made.push_back(entry.path());
  ASSERT_EQ(made.size(), 2u);
  for (const std::string& path : made) {
    struct stat info{};
    ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_mode & 07777, 0600u) << path;
  }
}

TEST(SharedBoardHost, APlantedDropFileLinkLeavesItsTargetAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play a second user";
  Board board;
  const std::string victim = fs::path(board.DoorDir()).parent_path() / "victim";
  // A file of root's that reads as a drop file, and has more behind it.
  const std::string bytes = board.DropFileWritten() + std::string(4000 - board.DropFileWritten().size(), 'v');
  {
    const int fd = open(victim.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  // The board's directory is open to every user, and between two calls the stranger puts
  // a link to the victim where the drop file goes.
  const std::string drop = board.RaDir() + "/EXITINFO.BBS";
  SharedDir(board, "board");
  fs::remove(drop);
  ASSERT_TRUE(AsStranger([&] { return symlink(victim.c_str(), drop.c_str()) == 0; }));
  Session session(board, "chatdoor", {}, Line::Telnet);
  ASSERT_TRUE(session.WaitCaller("Grund")) << session.Dump();
  session.Remote().Send("Hilfe bitte\r");
  ASSERT_TRUE(session.WaitFor([&] { return session.CallerScreen().Glyph(20, 20) != U' '; })) << session.Dump();
  session.Door().Type("\x1b");
  session.WaitFor([&] { return session.CallerSees(kNotAvailable) || session.SysopSees("Runtime error"); });
  session.Remote().Send("x");
  const int code = session.End();
  std::ifstream in(victim, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), bytes);
  // The drop file is refused as DOS refused a file it could not write.
  EXPECT_EQ(code, 5);
  EXPECT_NE(session.Door().Output().find("Runtime error 5"), std::string::npos);
  EXPECT_TRUE(fs::is_symlink(drop));
}

TEST(SharedBoardHost, AFullDiskStillTakesThePagesRequest) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  Board board;
  if (mount("tovak-board", board.RaDir().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{board.RaDir()};
  const std::string drop = board.DropFileWritten();
  board.WriteDropFile(drop);
  {
    const int fill = open((board.RaDir() + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fill, 0);
    const std::string block(4096, 'f');
    while (write(fill, block.data(), block.size()) > 0) {
    }
    while (write(fill, "f", 1) > 0) {
    }
    close(fill);
  }
  Session session(board, "chatdoor", {}, Line::Telnet);
  ASSERT_TRUE(session.WaitCaller("Grund")) << session.Dump();
  session.Remote().Send("Platte voll\r");
  ASSERT_TRUE(session.WaitFor([&] { return session.CallerScreen().Glyph(20, 20) != U' '; })) << session.Dump();
  session.Door().Type("\x1b");
  ASSERT_TRUE(session.WaitCaller(kNotAvailable)) << session.Dump();
  ASSERT_TRUE(session.PressUntil([&] { session.Remote().Send("x"); }, [&] { return session.SysopSees(kClosing); }))
      << session.Dump();
  EXPECT_EQ(session.End(), 0) << session.Dump();
  const std::string after = board.DropFile();
  ASSERT_EQ(after.size(), board.DropFileWritten().size());
  EXPECT_EQ(after[fixture::kWantChatAt], '\1');
  EXPECT_EQ(fixture::CountedAt(after, fixture::kPageReasonAt), "Platte voll");
}

}  // namespace
}  // namespace e2e
