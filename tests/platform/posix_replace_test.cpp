// The rewrite of a whole file on a real file system: owner, group and mode kept, links
// followed to the file they lead to, other hard links seeing the new bytes, a
// directory the program cannot write, devices refused, leftovers of killed rewrites
// removed, and a kill at every system call of the rewrite leaving the old bytes or the
// new ones. Also the log's rule for links planted by another user.

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/posix/files/files.h"
#include "tests/support/pty_process.h"

namespace {

constexpr uid_t kOtherUser = 65534;  // nobody, a user every system has
constexpr gid_t kOtherGroup = 65534;

class PosixReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFiles();
    // Others may pass through, for the runs as another user.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    dir.MakeDir("ra");
    dir.MakeDir("nodes");
  }
  std::string At(std::string_view name) const { return dir.Path() + "/" + std::string(name); }
  struct stat Stat(std::string_view name) const {
    struct stat info{};
    EXPECT_EQ(stat(At(name).c_str(), &info), 0) << name;
    return info;
  }
  // Every entry of directory `name` whose name holds a "~".
  std::vector<std::string> TempNames(std::string_view name) const {
    std::vector<std::string> found;
    if (DIR* listing = opendir(At(name).c_str())) {
      while (dirent* entry = readdir(listing)) {
        if (std::string_view(entry->d_name).find('~') != std::string_view::npos) found.emplace_back(entry->d_name);
      }
      closedir(listing);
    }
    return found;
  }
  // Runs `body` in a child process, as `uid` when this test runs as root, and returns
  // its exit code.
  static int InChild(uid_t uid, const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) _exit(126);
      _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  ScratchDir dir;
};

TEST_F(PosixReplace, RootKeepsTheOwnerGroupAndModeOfAnotherUsersFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own a file for another user";
  dir.Write("ra/EXITINFO.BBS", "old record");
  ASSERT_EQ(chown(At("ra/EXITINFO.BBS").c_str(), kOtherUser, kOtherGroup), 0);
  ASSERT_EQ(chmod(At("ra/EXITINFO.BBS").c_str(), 0640), 0);

  ASSERT_EQ(DosReplaceFile(At("ra/exitinfo.bbs"), "new record", 10), kDosOk);
  const struct stat info = Stat("ra/EXITINFO.BBS");
  EXPECT_EQ(info.st_uid, kOtherUser);
  EXPECT_EQ(info.st_gid, kOtherGroup);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.Read("ra/EXITINFO.BBS"), "new record");
  EXPECT_TRUE(TempNames("ra").empty());
  // The board's user can go on writing it.
  EXPECT_EQ(InChild(kOtherUser, [&] { return DosReplaceFile(At("ra/exitinfo.bbs"), "by the board", 12); }), 0);
  EXPECT_EQ(dir.Read("ra/EXITINFO.BBS"), "by the board");
}

TEST_F(PosixReplace, SymbolicLinksLeadToTheFileRewrittenInItsOwnDirectory) {
  dir.Write("nodes/real.k7r", "old table");
  ASSERT_EQ(symlink("real.k7r", At("nodes/middle").c_str()), 0);
  ASSERT_EQ(symlink("../nodes/middle", At("ra/TOV_TIME.K7R").c_str()), 0);
  ASSERT_EQ(DosReplaceFile(At("ra/tov_time.k7r"), "new table", 9), kDosOk);
  EXPECT_EQ(dir.Read("nodes/real.k7r"), "new table");
  struct stat link;
  ASSERT_EQ(lstat(At("ra/TOV_TIME.K7R").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  ASSERT_EQ(lstat(At("nodes/middle").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_TRUE(TempNames("ra").empty());
  EXPECT_TRUE(TempNames("nodes").empty());

  // A link to nothing yet: the file is made where it points.
  ASSERT_EQ(symlink(At("nodes/made.bbs").c_str(), At("ra/EXITINFO.BBS").c_str()), 0);
  ASSERT_EQ(DosReplaceFile(At("ra/EXITINFO.BBS"), "made", 4), kDosOk);
  EXPECT_EQ(dir.Read("nodes/made.bbs"), "made");
  // A loop of links is no path.
  ASSERT_EQ(symlink("loop", At("ra/loop").c_str()), 0);
  EXPECT_EQ(DosReplaceFile(At("ra/loop"), "x", 1), kDosPathNotFound);
}

TEST_F(PosixReplace, EveryHardLinkSeesTheNewBytesAndLongerFilesAreCut) {
  dir.Write("ra/EXITINFO.BBS", "old record with a tail");
  ASSERT_EQ(link(At("ra/EXITINFO.BBS").c_str(), At("nodes/node2.bbs").c_str()), 0);
  const ino_t inode = Stat("ra/EXITINFO.BBS").st_ino;
  ASSERT_EQ(DosReplaceFile(At("ra/EXITINFO.BBS"), "new record", 10), kDosOk);
  EXPECT_EQ(dir.Read("ra/EXITINFO.BBS"), "new record");
  EXPECT_EQ(dir.Read("nodes/node2.bbs"), "new record");
  EXPECT_EQ(Stat("ra/EXITINFO.BBS").st_ino, inode);
  EXPECT_EQ(Stat("ra/EXITINFO.BBS").st_nlink, 2u);
}

// The board's user may write its drop file but not the directory it lies in.
TEST_F(PosixReplace, ADirectoryTheProgramCannotWriteIsRewrittenInPlace) {
  dir.Write("ra/EXITINFO.BBS", "old record");
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(At("ra/EXITINFO.BBS").c_str(), kOtherUser, kOtherGroup), 0);
  }
  ASSERT_EQ(chmod(At("ra").c_str(), 0555), 0);
  const ino_t inode = Stat("ra/EXITINFO.BBS").st_ino;
  EXPECT_EQ(InChild(kOtherUser, [&] { return DosReplaceFile(At("ra/exitinfo.bbs"), "new record", 10); }), 0);
  EXPECT_EQ(dir.Read("ra/EXITINFO.BBS"), "new record");
  EXPECT_EQ(Stat("ra/EXITINFO.BBS").st_ino, inode);
  EXPECT_EQ(Stat("ra/EXITINFO.BBS").st_mode & 07777, 0644u);
  // A file that cannot be there yet is refused.
  EXPECT_EQ(InChild(kOtherUser, [&] { return DosReplaceFile(At("ra/new.k7r"), "x", 1); }), kDosAccessDenied);
  EXPECT_TRUE(TempNames("ra").empty());
}

// Another user of the board's group may write the drop file and the directory, but may
// not give the file to its owner again: it is rewritten in place and stays the owner's.
TEST_F(PosixReplace, AnotherUserOfTheGroupLeavesTheFileToItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own a file for another user";
  dir.Write("ra/EXITINFO.BBS", "old record");
  ASSERT_EQ(chown(At("ra/EXITINFO.BBS").c_str(), 0, kOtherGroup), 0);
  ASSERT_EQ(chmod(At("ra/EXITINFO.BBS").c_str(), 0664), 0);
  ASSERT_EQ(chown(At("ra").c_str(), kOtherUser, kOtherGroup), 0);
  EXPECT_EQ(InChild(kOtherUser, [&] { return DosReplaceFile(At("ra/exitinfo.bbs"), "new record", 10); }), 0);
  const struct stat info = Stat("ra/EXITINFO.BBS");
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_gid, kOtherGroup);
  EXPECT_EQ(info.st_mode & 07777, 0664u);
  EXPECT_EQ(dir.Read("ra/EXITINFO.BBS"), "new record");
  EXPECT_TRUE(TempNames("ra").empty());
}

TEST_F(PosixReplace, AFifoOpensWithoutWaitingIsADeviceAndIsNeverReplaced) {
  ASSERT_EQ(mkfifo(At("ra/EXITINFO.BBS").c_str(), 0644), 0);
  dir.Write("ra/plain", "x");
  EXPECT_EQ(DosReplaceFile(At("ra/exitinfo.bbs"), "new", 3), kDosAccessDenied);
  EXPECT_EQ(DosReplaceFile(At("ra"), "new", 3), kDosAccessDenied);
  struct Case {
    const char* name;
    int (*open)(std::string_view, DosFile&);
    const char* path;
    bool device;
  };
  const Case cases[] = {
      {"fifo for reading", DosOpenReadOnly, "ra/EXITINFO.BBS", true},
      {"fifo for reading and writing", DosOpen, "ra/exitinfo.bbs", true},
      {"plain file", DosOpen, "ra/plain", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosFile file;
    ASSERT_EQ(c.open(At(c.path), file), kDosOk);
    bool device = !c.device;
    EXPECT_EQ(DosIsDevice(file, device), kDosOk);
    EXPECT_EQ(device, c.device);
    EXPECT_EQ(DosClose(file), kDosOk);
  }
}

TEST_F(PosixReplace, LeftoversOfKilledRewritesAreRemovedThoseInUseStay) {
  dir.Write("ra/EXITINFO.BBS", "old");
  dir.Write("ra/EXITINFO.BBS~k1ll3d", "half");
  dir.Write("ra/EXITINFO.BBS~inuse0", "writing");
  dir.Write("ra/EXITINFO.BBS~sysop's", "not ours");
  dir.Write("ra/OTHER.BBS~k1ll3d", "not ours");
  // A rewrite under way holds a lock on its new file.
  const int inUse = open(At("ra/EXITINFO.BBS~inuse0").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(inUse, 0);
  ASSERT_EQ(flock(inUse, LOCK_EX), 0);
  ASSERT_EQ(DosReplaceFile(At("ra/exitinfo.bbs"), "new", 3), kDosOk);
  close(inUse);
  EXPECT_EQ(dir.Read("ra/EXITINFO.BBS"), "new");
  std::vector<std::string> left = TempNames("ra");
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"EXITINFO.BBS~inuse0", "EXITINFO.BBS~sysop's", "OTHER.BBS~k1ll3d"}));
}

// A child rewrites the file under ptrace; it is killed at system-call stop `stop` (each
// call stops on entry and on exit). Returns false when the rewrite ended first.
bool KillAtStop(int stop, const std::function<int()>& rewrite) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
    raise(SIGSTOP);
    _exit(rewrite());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  bool killed = false;
  for (int n = 0; WIFSTOPPED(status); ++n) {
    if (n == stop) {
      kill(pid, SIGKILL);
      killed = true;
    } else if (ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr) != 0) {
      kill(pid, SIGKILL);
    }
    waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "status " << status;
  return killed;
}

TEST_F(PosixReplace, AKillAtEverySystemCallLeavesTheOldBytesOrTheNew) {
  if (InChild(0, [] { return ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 ? 0 : 1; }) != 0) {
    GTEST_SKIP() << "ptrace is not allowed here";
  }
  const std::string oldRecord(2363, 'o');
  const std::string newRecord(2363, 'n');
  struct Scenario {
    const char* name;
    bool hardLinked;  // rewritten in place
  };
  for (const Scenario& scenario : {Scenario{"through a new file", false}, Scenario{"in place", true}}) {
    int kills = 0;
    bool ended = false;
    for (int stop = 1; !ended; ++stop) {
      SCOPED_TRACE(std::string(scenario.name) + ", killed at stop " + std::to_string(stop));
      ASSERT_LT(stop, 1000);
      dir.Write("ra/EXITINFO.BBS", oldRecord);
      ASSERT_EQ(chmod(At("ra/EXITINFO.BBS").c_str(), 0644), 0);
      unlink(At("nodes/node2.bbs").c_str());
      if (scenario.hardLinked) {
        ASSERT_EQ(link(At("ra/EXITINFO.BBS").c_str(), At("nodes/node2.bbs").c_str()), 0);
      }
      ended = !KillAtStop(stop, [&] { return DosReplaceFile(At("ra/exitinfo.bbs"), newRecord.data(), 2363); });
      kills += ended ? 0 : 1;
      const std::string after = dir.Read("ra/EXITINFO.BBS");
      EXPECT_TRUE(after == oldRecord || after == newRecord) << after.size() << " bytes";
      if (ended) {
        EXPECT_EQ(after, newRecord);
      }
      // A new file left behind was never open to others before it was whole.
      for (const std::string& name : TempNames("ra")) {
        const std::string bytes = dir.Read("ra/" + name);
        if (bytes != newRecord) {
          EXPECT_EQ(Stat("ra/" + name).st_mode & 077, 0u) << name;
        }
      }
      // The next rewrite takes the leftovers away.
      ASSERT_EQ(DosReplaceFile(At("ra/exitinfo.bbs"), newRecord.data(), 2363), kDosOk);
      EXPECT_TRUE(TempNames("ra").empty());
      EXPECT_EQ(dir.Read("ra/EXITINFO.BBS"), newRecord);
      if (scenario.hardLinked) {
        EXPECT_EQ(dir.Read("nodes/node2.bbs"), newRecord);
      }
    }
    EXPECT_GT(kills, 10) << scenario.name;
  }
}

TEST_F(PosixReplace, TheLogFollowsNoLinkOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant a link of another user";
  dir.Write("nodes/secret", "keep\x1a");
  ASSERT_EQ(symlink(At("nodes/secret").c_str(), At("ra/CHAT.LOG").c_str()), 0);
  ASSERT_EQ(symlink(At("nodes/planted").c_str(), At("ra/DANGLING.LOG").c_str()), 0);
  ASSERT_EQ(lchown(At("ra/CHAT.LOG").c_str(), kOtherUser, kOtherGroup), 0);
  ASSERT_EQ(lchown(At("ra/DANGLING.LOG").c_str(), kOtherUser, kOtherGroup), 0);
  struct Case {
    const char* name;
    int (*open)(std::string_view, DosFile&);
    const char* path;
  };
  const Case refused[] = {
      {"open through a planted link", DosOpenNoForeignLink, "ra/chat.log"},
      {"create through a planted link", DosCreateNoForeignLink, "ra/CHAT.LOG"},
      {"create through a planted link to nothing", DosCreateNoForeignLink, "ra/dangling.log"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    DosFile file;
    EXPECT_EQ(c.open(At(c.path), file), kDosAccessDenied);
    EXPECT_EQ(file.handle, -1);
  }
  EXPECT_EQ(dir.Read("nodes/secret"), "keep\x1a");
  EXPECT_FALSE(dir.Exists("nodes/planted"));

  // Followed: the program user's own link, and one of the directory's owner.
  DosFile file;
  ASSERT_EQ(symlink(At("nodes/secret").c_str(), At("ra/OWN.LOG").c_str()), 0);
  ASSERT_EQ(DosOpenNoForeignLink(At("ra/own.log"), file), kDosOk);
  EXPECT_EQ(DosClose(file), kDosOk);
  ASSERT_EQ(chown(At("ra").c_str(), kOtherUser, kOtherGroup), 0);
  ASSERT_EQ(DosOpenNoForeignLink(At("ra/chat.log"), file), kDosOk);
  EXPECT_EQ(DosClose(file), kDosOk);
  // The other files' opens follow every link.
  ASSERT_EQ(chown(At("ra").c_str(), 0, 0), 0);
  ASSERT_EQ(DosOpen(At("ra/chat.log"), file), kDosOk);
  EXPECT_EQ(DosClose(file), kDosOk);
}

}  // namespace
