// A console open to other users (--allow) under a flood of connections from a stranger
// who loops on non-blocking connects: the socket lets only the allowed users connect at
// all, every door that starts meanwhile attaches, and the flood costs the console a
// bounded share of its time.

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/sysopcon_fixture.h"
#include "tests/support/fixtures.h"

namespace e2e {
namespace {

constexpr uid_t kStranger = 65534;  // nobody
constexpr int kFlooders = 8;
constexpr int kDoors = 20;

// The processor time (user and system) that process `pid` has used, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command's closing parenthesis: state is field 3, utime 14.
  std::istringstream fields(all.substr(all.rfind(')') + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  for (int number = 3; fields >> field; ++number) {
    if (number == 14) utime = std::stol(field);
    if (number == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

// Connects to `path` as the stranger, once; the errno of the connect, 0 when it was taken.
int StrangersConnect(const std::string& path) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kStranger) != 0 || setuid(kStranger) != 0) _exit(126);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    _exit(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : errno);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A stranger's process that connects to `path` without waiting, closes, and again,
// until it is killed.
pid_t StartFlooder(const std::string& path) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (setgroups(0, nullptr) != 0 || setgid(kStranger) != 0 || setuid(kStranger) != 0) _exit(126);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  while (true) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(fd);
  }
}

TEST(SysopConsoleFlood, EveryDoorAttachesWhileAStrangerFloodsTheSocket) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play a second user";
  ConsoleRig rig;
  ASSERT_EQ(chmod(rig.SocketDir().c_str(), 0711), 0);
  rig.StartConsole({"--allow", "daemon"});
  const pid_t console = rig.Console().Process().Pid();
  struct stat socketFile{};
  ASSERT_EQ(stat(rig.SocketPath().c_str(), &socketFile), 0);
  if ((socketFile.st_mode & 0777) == 0666) GTEST_SKIP() << "the file system of the socket keeps no access lists";
  // The socket is granted to the allowed user; a stranger's connect goes no further than
  // the file's rights.
  EXPECT_EQ(StrangersConnect(rig.SocketPath()), EACCES);

  const auto begun = std::chrono::steady_clock::now();
  const long ticksBefore = CpuTicks(console);
  std::vector<pid_t> flooders;
  for (int i = 0; i < kFlooders; ++i) flooders.push_back(StartFlooder(rig.SocketPath()));
  rig.WaitFor([] { return false; }, std::chrono::milliseconds(300));

  std::vector<DoorRun*> doors;
  for (int node = 1; node <= kDoors; ++node) doors.push_back(&rig.StartDoor({"DOOR_NODE=" + std::to_string(node)}));
  // Each door has made its attempt once its caller sees the page screen.
  for (DoorRun* door : doors) {
    ASSERT_TRUE(rig.WaitFor([&] { return door->Remote().Data().find("\x1b[2J") != std::string::npos; },
                            std::chrono::seconds(20)))
        << rig.Dump();
  }
  const long ticksAfter = CpuTicks(console);
  const auto elapsed = std::chrono::steady_clock::now() - begun;
  for (pid_t pid : flooders) kill(pid, SIGKILL);
  for (pid_t pid : flooders) waitpid(pid, nullptr, 0);

  int attached = 0;
  for (DoorRun* door : doors) {
    const bool headless = door->Terminal().Output().find("no local console") != std::string::npos;
    attached += headless ? 0 : 1;
    EXPECT_FALSE(headless) << door->Terminal().Output();
  }
  EXPECT_EQ(attached, kDoors);
  // The console spent at most half of the time on the flood and the doors.
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double cpu = static_cast<double>(ticksAfter - ticksBefore) / static_cast<double>(sysconf(_SC_CLK_TCK));
  EXPECT_LT(cpu, seconds / 2) << cpu << " s of processor time in " << seconds << " s";

  for (DoorRun* door : doors) door->Remote().Send("\x1b");
  for (DoorRun* door : doors) EXPECT_EQ(door->Process().Wait(kTimeout), 0);
}

// Peers that reach the console and leave without a greeting, as fast as they can (here
// of a user that --allow names): their refusals are noted at most once a second, the
// rest counted in the next note.
TEST(SysopConsoleFlood, RefusalsAreNotedAtMostOnceASecond) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play a second user";
  ConsoleRig rig;
  ASSERT_EQ(chmod(rig.SocketDir().c_str(), 0711), 0);
  rig.StartConsole({"--allow", "nobody"});
  const std::size_t before = rig.Console().Output().size();
  const auto begun = std::chrono::steady_clock::now();
  std::vector<pid_t> flooders;
  for (int i = 0; i < kFlooders; ++i) flooders.push_back(StartFlooder(rig.SocketPath()));
  const bool summed = rig.WaitFor([&] { return rig.ConsoleSees(" weitere)"); });
  rig.WaitFor([] { return false; }, std::chrono::milliseconds(1500));
  for (pid_t pid : flooders) kill(pid, SIGKILL);
  for (pid_t pid : flooders) waitpid(pid, nullptr, 0);
  rig.ConsoleSees("");
  const auto elapsed = std::chrono::steady_clock::now() - begun;
  EXPECT_TRUE(summed) << rig.Dump();
  // Each note shows on the note line, and again as the overview redraws each second.
  const std::string output = rig.Console().Output().substr(before);
  long notes = 0;
  for (std::size_t at = output.find("Abgewiesen"); at != std::string::npos; at = output.find("Abgewiesen", at + 1)) {
    ++notes;
  }
  const long seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  EXPECT_LE(notes, 2 * (2 + seconds)) << notes << " notes in " << seconds << " s";
  rig.Console().Process().Type("q");
  EXPECT_EQ(rig.Console().Process().Wait(kTimeout), 0);
}

}  // namespace
}  // namespace e2e
