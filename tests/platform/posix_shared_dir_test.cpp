// The files the programs write, in a directory that another local user may write too
// (mode 1777, as a shared node directory or /tmp): a name planted there by that user (a
// symbolic link to a victim, a file made first) never leads a write to another file or
// into the stranger's; new records are private (0600 unless DOOR_RECORD_MODE says
// otherwise); a disk too full for a new file rewrites the old one in place.

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/posix/files/files.h"
#include "tests/platform/posix_system_call_faults.h"
#include "tests/support/pty_process.h"

namespace {

constexpr uid_t kStranger = 65534;  // nobody, a user every system has
constexpr int kVictimSize = 4000;

// Runs `body` in a child process as the stranger; its exit code.
int AsStranger(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kStranger) != 0 || setuid(kStranger) != 0) _exit(126);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class PosixSharedDir : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to play a second user";
    ResetFiles();
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    dir.MakeDir("shared");
    ASSERT_EQ(chmod(At("shared").c_str(), 01777), 0);
    dir.Write("victim", std::string(kVictimSize, 'v'));
  }
  std::string At(std::string_view name) const { return dir.Path() + "/" + std::string(name); }
  ScratchDir dir;
};

TEST_F(PosixSharedDir, APlantedLinkLeadsNoWriteToItsTarget) {
  const std::string victim = At("victim");
  struct Case {
    const char* name;
    const char* planted;
    std::function<int(const std::string&)> write;
  };
  const Case cases[] = {
      {"the drop file's rewrite", "EXITINFO.BBS",
       [](const std::string& p) { return DosReplaceFile(p, "record", 6); }},
      {"the chat-time table's rewrite", "TOV_TIME.K7R",
       [](const std::string& p) { return DosReplaceFile(p, "table", 5); }},
      {"a record's append", "PAGELOG", [](const std::string& p) { return DosAppend(p, "line\n", 5); }},
      {"the chat log's create", "CHAT.LOG",
       [](const std::string& p) {
         DosFile file;
         const int error = DosCreateNoForeignLink(p, file);
         if (error == kDosOk) DosClose(file);
         return error;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = At("shared/") + c.planted;
    ASSERT_EQ(AsStranger([&] { return symlink(victim.c_str(), path.c_str()) == 0 ? 0 : 1; }), 0);
    EXPECT_EQ(c.write(path), kDosAccessDenied);
    EXPECT_EQ(dir.Read("victim"), std::string(kVictimSize, 'v'));
    struct stat link{};
    ASSERT_EQ(lstat(path.c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the planted link stays as it was";
  }
  // The program user's own link is followed, and so is one of the directory's owner.
  ASSERT_EQ(symlink(victim.c_str(), At("shared/OWN.BBS").c_str()), 0);
  EXPECT_EQ(DosReplaceFile(At("shared/OWN.BBS"), "own", 3), kDosOk);
  EXPECT_EQ(dir.Read("victim"), "own");
  dir.MakeDir("theirs");
  ASSERT_EQ(chown(At("theirs").c_str(), kStranger, kStranger), 0);
  ASSERT_EQ(AsStranger([&] { return symlink(victim.c_str(), At("theirs/EXITINFO.BBS").c_str()) == 0 ? 0 : 1; }), 0);
  EXPECT_EQ(DosReplaceFile(At("theirs/EXITINFO.BBS"), "theirs", 6), kDosOk);
  EXPECT_EQ(dir.Read("victim"), "theirs");
  // A link that root (the sysop) made in the board user's directory is the board's own.
  dir.MakeDir("board");
  dir.Write("board/shared.bbs", "old");
  ASSERT_EQ(chown(At("board").c_str(), kStranger, kStranger), 0);
  ASSERT_EQ(chown(At("board/shared.bbs").c_str(), kStranger, kStranger), 0);
  ASSERT_EQ(symlink(At("board/shared.bbs").c_str(), At("board/EXITINFO.BBS").c_str()), 0);
  EXPECT_EQ(AsStranger([&] { return DosReplaceFile(At("board/EXITINFO.BBS"), "new", 3); }), kDosOk);
  EXPECT_EQ(dir.Read("board/shared.bbs"), "new");
}

// A directory that another user made first (a planted /tmp/tovak-nodes): in it, sticky,
// that user's links are theirs, not the directory owner's to vouch for; without the
// sticky bit nothing is written there at all. The victim keeps its bytes either way.
TEST_F(PosixSharedDir, ADirectoryAStrangerMadeFirstLeadsNoWriteAnywhere) {
  const std::string victim = At("victim");
  struct Write {
    const char* name;
    std::function<int(const std::string&)> write;
  };
  const Write writes[] = {
      {"the chat log's open to append",
       [](const std::string& p) {
         DosFile file;
         const int error = DosOpenToAppend(p, file);
         if (error == kDosOk) DosClose(file);
         return error;
       }},
      {"the chat log's create", [](const std::string& p) {
         DosFile file;
         const int error = DosCreateNew(p, file);
         if (error == kDosOk) DosClose(file);
         return error;
       }},
      {"a record's append", [](const std::string& p) { return DosAppend(p, "line\n", 5); }},
      {"the drop file's rewrite", [](const std::string& p) { return DosReplaceFile(p, "record", 6); }},
  };
  for (const mode_t mode : {01777, 0777}) {
    const std::string planted = At(mode == 01777 ? "sticky-nodes" : "open-nodes");
    ASSERT_EQ(mkdir(planted.c_str(), 0700), 0);
    ASSERT_EQ(chown(planted.c_str(), kStranger, kStranger), 0);
    ASSERT_EQ(AsStranger([&] {
                if (chmod(planted.c_str(), mode) != 0) return 1;
                return symlink(victim.c_str(), (planted + "/CHAT.LOG").c_str()) == 0 ? 0 : 1;
              }),
              0);
    for (const Write& w : writes) {
      SCOPED_TRACE(std::string(w.name) + (mode == 01777 ? ", sticky" : ", open to all"));
      EXPECT_EQ(w.write(planted + "/CHAT.LOG"), kDosAccessDenied);
      EXPECT_EQ(dir.Read("victim"), std::string(kVictimSize, 'v'));
    }
    // Without the sticky bit a new file is not made there either.
    if (mode == 0777) EXPECT_EQ(DosAppend(planted + "/PAGES.LOG", "line\n", 5), kDosAccessDenied);
  }
  // In the sticky one the program's own files are written as anywhere.
  EXPECT_EQ(DosAppend(At("sticky-nodes/PAGES.LOG"), "line\n", 5), kDosOk);
  EXPECT_EQ(dir.Read("sticky-nodes/PAGES.LOG"), "line\n");
}

TEST_F(PosixSharedDir, AFileAnotherUserMadeFirstReceivesNothing) {
  struct Case {
    const char* name;
    const char* planted;
    std::function<int(const std::string&)> write;
  };
  const Case cases[] = {
      {"a record's append (a transcript, the page record)", "20260101-120000.txt",
       [](const std::string& p) { return DosAppend(p, "# chat of ...\n", 14); }},
      {"the chat log's open", "CHAT.LOG",
       [](const std::string& p) {
         DosFile file;
         const int error = DosOpenNoForeignLink(p, file);
         if (error == kDosOk) DosClose(file);
         return error;
       }},
      {"the chat log's create, which would empty it", "NEW.LOG",
       [](const std::string& p) {
         DosFile file;
         const int error = DosCreateNoForeignLink(p, file);
         if (error == kDosOk) DosClose(file);
         return error;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = At("shared/") + c.planted;
    ASSERT_EQ(AsStranger([&] {
                const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                if (fd < 0 || fchmod(fd, 0666) != 0 || write(fd, "mine", 4) != 4) return 1;
                return close(fd);
              }),
              0);
    EXPECT_EQ(c.write(path), kDosAccessDenied);
    EXPECT_EQ(dir.Read("shared/" + std::string(c.planted)), "mine");
  }
  // A file of the directory's owner is the board's own: written.
  dir.Write("shared/BOARD.LOG", "board\n");
  EXPECT_EQ(DosAppend(At("shared/BOARD.LOG"), "more\n", 5), kDosOk);
  EXPECT_EQ(dir.Read("shared/BOARD.LOG"), "board\nmore\n");
}

// The rule for files holds where others may fill the directory; the board's users of
// one group, in a directory of their group that is not sticky, share a record as before.
TEST_F(PosixSharedDir, OnlyADirectoryOthersMayFillRefusesAnotherUsersFile) {
  constexpr uid_t kDoorUser = 1;  // daemon, another user every system has
  struct Case {
    const char* name;
    mode_t mode;
    bool written;
  };
  const Case cases[] = {
      {"writable by everybody", 0777, false},
      {"sticky and writable by everybody", 01777, false},
      {"sticky and writable by the group", 01775, false},
      {"writable by the group", 0775, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string directory = At(std::string("group-") + std::to_string(c.mode));
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    ASSERT_EQ(chown(directory.c_str(), 0, kDoorUser), 0);
    ASSERT_EQ(chmod(directory.c_str(), c.mode), 0);
    // The record of another of the board's users, open to the others.
    const std::string record = directory + "/PAGES.LOG";
    dir.Write(record.substr(dir.Path().size() + 1), "");
    ASSERT_EQ(chown(record.c_str(), kStranger, kStranger), 0);
    ASSERT_EQ(chmod(record.c_str(), 0666), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(kDoorUser) != 0 || setuid(kDoorUser) != 0) _exit(126);
      _exit(DosAppend(record, "line\n", 5));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.written ? kDosOk : kDosAccessDenied);
    EXPECT_EQ(dir.Read(record.substr(dir.Path().size() + 1)), c.written ? "line\n" : "");
  }
}

// DOS's create-new: a file is made only where nothing stands, and whatever stands there
// keeps its bytes.
TEST_F(PosixSharedDir, CreateNewMakesAFileOnlyWhereNothingStands) {
  dir.Write("shared/OLD.LOG", "kept");
  ASSERT_EQ(symlink(At("victim").c_str(), At("shared/OWN.LOG").c_str()), 0);
  ASSERT_EQ(AsStranger([&] { return symlink(At("victim").c_str(), At("shared/THEIRS.LOG").c_str()) == 0 ? 0 : 1; }),
            0);
  struct Case {
    const char* name;
    const char* path;
    int want;
  };
  const Case cases[] = {
      {"nothing there", "shared/new.log", kDosOk},
      {"a file, found ignoring case", "shared/old.log", kDosFileExists},
      {"an own link", "shared/OWN.LOG", kDosFileExists},
      {"another user's link", "shared/THEIRS.LOG", kDosAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosFile file;
    EXPECT_EQ(DosCreateNew(At(c.path), file), c.want);
    if (file.handle >= 0) EXPECT_EQ(DosClose(file), kDosOk);
  }
  EXPECT_TRUE(dir.Exists("shared/new.log"));
  EXPECT_EQ(dir.Read("shared/OLD.LOG"), "kept");
  EXPECT_EQ(dir.Read("victim"), std::string(kVictimSize, 'v'));
}

TEST_F(PosixSharedDir, NewRecordsArePrivateUnlessTheSettingSaysOtherwise) {
  struct Case {
    const char* name;
    const char* setting;  // DOOR_RECORD_MODE, null: unset
    mode_t umask;
    mode_t want;
  };
  const Case cases[] = {
      {"by default", nullptr, 022, 0600},
      {"by default, whatever the umask allows", nullptr, 0, 0600},
      {"the setting", "0640", 022, 0640},
      {"the setting less the umask", "0664", 022, 0644},
      {"no executable or special bits", "0755", 022, 0600},
      {"not octal", "0x1a4", 022, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = At("shared/") + c.name;
    if (c.setting != nullptr) setenv("DOOR_RECORD_MODE", c.setting, 1);
    const mode_t old = umask(c.umask);
    EXPECT_EQ(DosAppend(path, "line\n", 5), kDosOk);
    umask(old);
    unsetenv("DOOR_RECORD_MODE");
    struct stat info{};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.want);
  }
}

class PosixFullDisk : public ::testing::Test {
 protected:
  void TearDown() override { syscall_fault::Off(); }
};

// Every way the new file beside the old one can meet a full disk: the old file is
// rewritten in place and holds the new bytes; only where even that fails (the disk
// refuses every write) the answer is 101, with the old bytes kept.
TEST_F(PosixFullDisk, ADiskTooFullForANewFileRewritesInPlace) {
  using syscall_fault::Call;
  struct Case {
    const char* name;
    Call call;
    int error;
    int nth;
    bool fromThenOn;
    int want;
  };
  const Case cases[] = {
      {"no room for the new file's name", Call::Open, ENOSPC, 2, false, kDosOk},
      {"no room for its bytes", Call::Pwrite, ENOSPC, 1, false, kDosOk},
      {"over the quota", Call::Pwrite, EDQUOT, 1, false, kDosOk},
      {"its bytes lost at the sync", Call::Fsync, ENOSPC, 1, false, kDosOk},
      {"any other cause", Call::Open, EMFILE, 2, false, kDosOk},
      {"no write at all", Call::Pwrite, ENOSPC, 1, true, kDosDiskWrite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetFiles();
    ScratchDir dir;
    dir.Write("EXITINFO.BBS", "old record");
    syscall_fault::FailNth(c.nth, c.error, c.fromThenOn, {c.call});
    EXPECT_EQ(DosReplaceFile(dir.Path() + "/EXITINFO.BBS", "new record", 10), c.want);
    EXPECT_TRUE(syscall_fault::Failed());
    syscall_fault::Off();
    EXPECT_EQ(dir.Read("EXITINFO.BBS"), c.want == kDosOk ? "new record" : "old record");
  }
}

// The same on a real file system that is full: a small tmpfs.
TEST_F(PosixFullDisk, OnAFullFileSystemTheRecordIsRewrittenInPlace) {
  ScratchDir dir;
  if (mount("tovak-full", dir.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  }
  struct Unmount {
    const std::string& path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{dir.Path()};
  ResetFiles();
  const std::string record(2363, 'o');
  dir.Write("EXITINFO.BBS", record);
  // Fill the rest of the file system.
  const int fill = open((dir.Path() + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fill, 0);
  const std::string block(4096, 'f');
  while (write(fill, block.data(), block.size()) > 0) {
  }
  while (write(fill, "f", 1) > 0) {
  }
  close(fill);
  const std::string changed = std::string(2362, 'n') + "\1";
  EXPECT_EQ(DosReplaceFile(dir.Path() + "/exitinfo.bbs", changed.data(), static_cast<int>(changed.size())), kDosOk);
  EXPECT_EQ(dir.Read("EXITINFO.BBS"), changed);
  // A new file finds no room: 101, and nothing is left behind.
  EXPECT_EQ(DosReplaceFile(dir.Path() + "/NEW.BBS", record.data(), static_cast<int>(record.size())), kDosDiskWrite);
  EXPECT_FALSE(dir.Exists("NEW.BBS"));
}

}  // namespace
