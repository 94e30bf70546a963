// The DOS file calls on a real file system: error numbers from system errors, names
// matched ignoring case in every component, the read-only rule (root included),
// directories refused, a replaced file keeping its spelling and mode, and appends of
// many processes to one file (a record, the chat log) under the appenders' lock.

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "board_files/chat_log.h"
#include "platform/platform.h"
#include "platform/posix/files/dos_path.h"
#include "platform/posix/files/files.h"
#include "tests/support/pty_process.h"

namespace {

// Several system errors share one DOS number: EIO and EINVAL come out as 5, just as a refused
// permission does, so a caller cannot tell them apart afterwards. 0 stays 0.
TEST(PosixFiles, ErrnoBecomesDosError) {
  struct Case {
    const char* name;
    int error;
    int want;
  };
  const Case cases[] = {
      {"ENOENT", ENOENT, 2},   {"ENOTDIR", ENOTDIR, 3},       {"ENAMETOOLONG", ENAMETOOLONG, 3},
      {"EACCES", EACCES, 5},   {"EPERM", EPERM, 5},           {"EROFS", EROFS, 5},
      {"EISDIR", EISDIR, 5},   {"EMFILE", EMFILE, 4},         {"ENFILE", ENFILE, 4},
      {"EBADF", EBADF, 6},     {"ENOSPC", ENOSPC, 101},       {"EDQUOT", EDQUOT, 101},
      {"EFBIG", EFBIG, 101},   {"EXDEV", EXDEV, 17},          {"EEXIST", EEXIST, 80},
      {"EIO", EIO, 5},         {"EINVAL", EINVAL, 5},         {"none", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DosErrorFromErrno(c.error), c.want);
  }
}

// Each test builds a fresh fixture, and so a scratch directory of its own; what one test writes,
// chmods or deletes does not reach the next.
class PosixFilesInDir : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFiles();
    dir.MakeDir("Door/Data");
    dir.Write("Door/Data/Tovak.Cfg", "config");
    // The two names differ only in case, so these tests need a case-sensitive file system. The
    // different contents show which of the two was opened.
    dir.Write("Door/readme", "exact");
    dir.Write("Door/README", "upper");
  }
  std::string At(std::string_view name) const { return dir.Path() + "/" + std::string(name); }
  // Does one read of at most 256 bytes, so it suits only short files. A failed open comes back as
  // text, which then shows up in the caller's comparison.
  std::string ReadAll(std::string_view path) {
    DosFile file;
    if (DosOpenReadOnly(path, file) != kDosOk) return "<error>";
    char buffer[256];
    int got = 0;
    EXPECT_EQ(DosRead(file, buffer, sizeof buffer, got), kDosOk);
    EXPECT_EQ(DosClose(file), kDosOk);
    return std::string(buffer, static_cast<std::size_t>(got));
  }
  ScratchDir dir;
};

TEST_F(PosixFilesInDir, NamesResolveIgnoringCaseInEveryComponent) {
  struct Case {
    const char* name;
    const char* path;
    int wantError;
    const char* wantResolved;  // below the scratch directory
  };
  // For door/Readme neither spelling is exact and both match; 'E' (0x45) sorts before 'e' (0x65),
  // so README is taken. A missing last name is still a success, with the directories before it
  // resolved, because a create needs that path; a missing directory is error 3.
  const Case cases[] = {
      {"exact", "Door/Data/Tovak.Cfg", 0, "Door/Data/Tovak.Cfg"},
      {"every component folded", "DOOR/data/TOVAK.CFG", 0, "Door/Data/Tovak.Cfg"},
      {"exact name wins over a folded one", "Door/README", 0, "Door/README"},
      {"folded picks the first in byte order", "door/Readme", 0, "Door/README"},
      {"missing file keeps the name as given", "door/DATA/New.Log", 0, "Door/Data/New.Log"},
      {"missing directory", "door/nothing/x", 3, ""},
      {"a file used as a directory", "door/readme/x", 3, ""},
      {"dot components pass", "door/./DATA/../data/tovak.cfg", 0, "Door/./Data/../Data/Tovak.Cfg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string resolved;
    EXPECT_EQ(ResolveDosPath(At(c.path), resolved), c.wantError);
    if (c.wantError == 0) {
      EXPECT_EQ(resolved, At(c.wantResolved));
    }
  }
}

TEST_F(PosixFilesInDir, OpenReadsTheCaseFoldedFile) {
  EXPECT_EQ(ReadAll(At("DOOR/DATA/TOVAK.CFG")), "config");
  EXPECT_EQ(ReadAll(At("door/readme")), "exact");
  DosFile file;
  // A missing last name and a missing directory must give different errors, and a failed open must
  // leave the handle at -1.
  EXPECT_EQ(DosOpen(At("door/missing.cfg"), file), kDosFileNotFound);
  EXPECT_EQ(file.handle, -1);
  EXPECT_EQ(DosOpen(At("door/missing/tovak.cfg"), file), kDosPathNotFound);
}

TEST_F(PosixFilesInDir, CreateUsesAnExistingNameElseTheNameAsGiven) {
  DosFile file;
  ASSERT_EQ(DosCreateNoForeignLink(At("DOOR/DATA/TOVAK.CFG"), file), kDosOk);
  int written = 0;
  ASSERT_EQ(DosWrite(file, "new", 3, written), kDosOk);
  EXPECT_EQ(written, 3);
  ASSERT_EQ(DosClose(file), kDosOk);
  // "config" is longer than "new": had the create kept the old bytes, this would read "newfig".
  EXPECT_EQ(dir.Read("Door/Data/Tovak.Cfg"), "new");
  EXPECT_FALSE(dir.Exists("Door/Data/TOVAK.CFG"));

  ASSERT_EQ(DosCreateNoForeignLink(At("door/data/Chat.LOG"), file), kDosOk);
  ASSERT_EQ(DosClose(file), kDosOk);
  EXPECT_TRUE(dir.Exists("Door/Data/Chat.LOG"));
  // Only the last component may be new; a create does not make the directories above it.
  EXPECT_EQ(DosCreateNoForeignLink(At("door/none/Chat.LOG"), file), kDosPathNotFound);
}

TEST_F(PosixFilesInDir, FileWithoutWriteBitIsReadOnlyEvenForRoot) {
  // The system lets root write whatever the mode bits say, so under root the refusals below can
  // come only from a check of the mode itself.
  ASSERT_EQ(chmod(At("Door/Data/Tovak.Cfg").c_str(), 0444), 0);
  DosFile file;
  EXPECT_EQ(DosOpen(At("door/data/tovak.cfg"), file), kDosAccessDenied);
  EXPECT_EQ(file.handle, -1);
  EXPECT_EQ(DosCreateNoForeignLink(At("door/data/tovak.cfg"), file), kDosAccessDenied);
  // Replacing a file by a rename needs write permission on the directory, not on the old file, so
  // the mode has to be checked here as well.
  EXPECT_EQ(DosReplaceFile(At("door/data/tovak.cfg"), "new", 3), kDosAccessDenied);
  // Reading it is allowed.
  EXPECT_EQ(ReadAll(At("door/data/tovak.cfg")), "config");
}

TEST_F(PosixFilesInDir, DirectoryIsNeverAFile) {
  DosFile file;
  EXPECT_EQ(DosOpen(At("door/data"), file), kDosAccessDenied);
  // The system allows a directory to be opened for reading, so this refusal needs a check of the
  // file type; for writing, the system refuses by itself with EISDIR.
  EXPECT_EQ(DosOpenReadOnly(At("door/data"), file), kDosAccessDenied);
  EXPECT_EQ(DosCreateNoForeignLink(At("door/data"), file), kDosAccessDenied);
  EXPECT_EQ(file.handle, -1);
}

TEST_F(PosixFilesInDir, ReplaceKeepsTheSpellingAndModeAndANewFileTakesTheUmask) {
  ASSERT_EQ(chmod(At("Door/Data/Tovak.Cfg").c_str(), 0640), 0);
  ASSERT_EQ(DosReplaceFile(At("DOOR/data/TOVAK.CFG"), "whole new", 9), kDosOk);
  EXPECT_EQ(dir.Read("Door/Data/Tovak.Cfg"), "whole new");
  EXPECT_FALSE(dir.Exists("Door/Data/TOVAK.CFG"));
  struct stat info;
  ASSERT_EQ(stat(At("Door/Data/Tovak.Cfg").c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  // A new file asks for 0666, and the umask takes bits away: 0666 without 027 is 0640.
  const mode_t old = umask(027);
  const int error = DosReplaceFile(At("door/New.Tbl"), "made", 4);
  // The umask belongs to the whole process. It is put back before the first ASSERT, which could
  // leave the test early and hand 027 on to later tests.
  umask(old);
  ASSERT_EQ(error, kDosOk);
  ASSERT_EQ(stat(At("Door/New.Tbl").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.Read("Door/New.Tbl"), "made");
  EXPECT_EQ(DosReplaceFile(At("door/none/New.Tbl"), "made", 4), kDosPathNotFound);
}

TEST_F(PosixFilesInDir, ReadSeekSizeTruncateAndClose) {
  DosFile file;
  ASSERT_EQ(DosCreateNoForeignLink(At("door/blocks.bin"), file), kDosOk);
  int written = 0;
  ASSERT_EQ(DosWrite(file, "0123456789", 10, written), kDosOk);
  long size = 0;
  ASSERT_EQ(DosFileSize(file, size), kDosOk);
  EXPECT_EQ(size, 10);
  ASSERT_EQ(DosSeek(file, 4), kDosOk);
  char buffer[16];
  int got = 0;
  ASSERT_EQ(DosRead(file, buffer, 3, got), kDosOk);
  EXPECT_EQ(std::string(buffer, 3), "456");
  // The cut is made at the current position: seek to 4, read 3 bytes, position 7, so "789" goes
  // and the size is 7. The next read then starts exactly at the end.
  ASSERT_EQ(DosTruncate(file), kDosOk);
  ASSERT_EQ(DosFileSize(file, size), kDosOk);
  EXPECT_EQ(size, 7);
  ASSERT_EQ(DosRead(file, buffer, 16, got), kDosOk);
  EXPECT_EQ(got, 0);  // at the end: a short count, no error
  ASSERT_EQ(DosClose(file), kDosOk);
  EXPECT_EQ(file.handle, -1);
  // The first close set the handle to -1, so a second close or a late read is refused and cannot
  // hit another file that was given the same descriptor number.
  EXPECT_EQ(DosClose(file), kDosInvalidHandle);
  EXPECT_EQ(DosRead(file, buffer, 1, got), kDosInvalidHandle);
}

TEST_F(PosixFilesInDir, AppendCreatesFindsNamesIgnoringCaseAndRefuses) {
  EXPECT_EQ(DosAppend(At("door/data/Pages.Log"), "one\n", 4), kDosOk);
  // Finds the file that the first append made; a second file under the capital spelling would
  // leave only "one" in Pages.Log.
  EXPECT_EQ(DosAppend(At("DOOR/DATA/PAGES.LOG"), "two\n", 4), kDosOk);
  EXPECT_EQ(dir.Read("Door/Data/Pages.Log"), "one\ntwo\n");
  EXPECT_EQ(DosAppend(At("door/data"), "x", 1), kDosAccessDenied);
  EXPECT_EQ(DosAppend(At("door/nowhere/log"), "x", 1), kDosPathNotFound);
  ASSERT_EQ(chmod(At("Door/readme").c_str(), 0444), 0);
  EXPECT_EQ(DosAppend(At("door/readme"), "x", 1), kDosAccessDenied);
  EXPECT_EQ(dir.Read("Door/readme"), "exact");
}

// A directory that the program's user may enter and write but not list (mode 0333):
// a name is tried as given first, then in small letters, so a record still goes in,
// under the name as given; only another spelling would need the listing.
TEST_F(PosixFilesInDir, ADirectoryThatCannotBeListedTakesTheNameAsGiven) {
  constexpr uid_t kNobody = 65534;  // a user every system has
  // The child may run as another user, who needs the search bit on each directory on the way;
  // without it the calls would fail before they reach Drop.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(At("Door").c_str(), 0755), 0);
  dir.MakeDir("Door/Drop");
  dir.Write("Door/Drop/Kept.log", "old\n");
  // The file belongs to the user running the test, so nobody can append only if others have the
  // write bit.
  ASSERT_EQ(chmod(At("Door/Drop/Kept.log").c_str(), 0666), 0);
  dir.MakeDir("Door/Drop/logs");
  // Sticky, as a directory every user may write must be for the programs to write there.
  ASSERT_EQ(chmod(At("Door/Drop/logs").c_str(), 01777), 0);
  // Write and search bits without read: names in Drop can be opened and made, but not listed, not
  // even by the owner unless that is root.
  ASSERT_EQ(chmod(At("Door/Drop").c_str(), 01333), 0);
  // Giving up root cannot be undone, so it happens in a child and the test process keeps its
  // rights.
  const pid_t pid = fork();
  if (pid == 0) {
    // Root lists any directory: the child runs as nobody.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(99);
    // Door can be listed, so "door" is matched there as usual; only names inside Drop go without a
    // listing. In the last call LOGS is tried as given, is missing, and is then found as logs.
    int error = DosAppend(At("door/Drop/page.log"), "new\n", 4);
    if (error == kDosOk) error = DosAppend(At("DOOR/Drop/Kept.log"), "more\n", 5);
    // A name read from TOVAK.CFG comes in capitals: in small letters it is there.
    if (error == kDosOk) error = DosAppend(At("DOOR/DROP/LOGS/CALLS.LOG"), "call\n", 5);
    // The exit status carries the first DOS error to the parent, with 99 kept for a failed change
    // of user. _exit skips the destructors and exit handlers the child inherited from the test
    // program.
    _exit(error);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 99) << "could not switch to user nobody";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Gives the owner the read bit back; without it an ordinary user could not list Drop to clear it
  // away.
  ASSERT_EQ(chmod(At("Door/Drop").c_str(), 0755), 0);
  EXPECT_EQ(dir.Read("Door/Drop/page.log"), "new\n");
  EXPECT_EQ(dir.Read("Door/Drop/Kept.log"), "old\nmore\n");
  EXPECT_EQ(dir.Read("Door/Drop/logs/CALLS.LOG"), "call\n");
}

// Processes that append to one file at once: every line arrives whole, none is lost.
TEST_F(PosixFilesInDir, AppendsOfSeveralProcessesNeverMix) {
  constexpr int kWriters = 6;
  constexpr int kLines = 300;
  const std::string path = At("Door/shared.log");
  pid_t pids[kWriters];
  for (int w = 0; w < kWriters; ++w) {
    pids[w] = fork();
    ASSERT_GE(pids[w], 0);
    if (pids[w] == 0) {
      for (int i = 0; i < kLines; ++i) {
        // Long lines, so that a write split in two would show.
        const std::string line = std::to_string(w) + ":" + std::to_string(i) + ":" + std::string(700, static_cast<char>('a' + w)) + "\n";
        // Each call gets the path, not an open handle, so the writers share nothing but the file.
        // The longest line is 6 + 700 + 1 = 707 bytes, as for "5:299:".
        if (DosAppend(path, line.data(), static_cast<int>(line.size())) != kDosOk) _exit(1);
      }
      _exit(0);
    }
  }
  // The file is read only after all writers have ended, so that it can no longer grow.
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string all = dir.Read("Door/shared.log");
  std::set<std::string> seen;
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t end = all.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = all.substr(start, end - start);
    // In "3:17:ddd..." the colons stand at 1 and 4: the writer is 3, its letter 'd', and the key
    // kept in the set is "3:17".
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    ASSERT_NE(second, std::string::npos) << line.substr(0, 40);
    const int writer = std::stoi(line.substr(0, first));
    EXPECT_EQ(line.substr(second + 1), std::string(700, static_cast<char>('a' + writer)));
    seen.insert(line.substr(0, second));
    start = end + 1;
  }
  // 6 writers with 300 lines each make 1800 different keys, so a lost line leaves the set too
  // small.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kWriters * kLines));
}

// Nodes typing their reasons at one moment, half of them naming the log through another
// path (a linked directory): the log holds its creation line first, once, every entry
// once and whole, and an old log's Ctrl-Z is cut away once, its text kept.
TEST_F(PosixFilesInDir, TheChatLogOfManyNodesKeepsEveryLineOnceAndWhole) {
  constexpr int kNodes = 24;
  constexpr int kLines = 8;
  // Both paths lead to the same file, so a lock that went by the text of the path would not keep
  // the two halves apart.
  ASSERT_EQ(symlink(At("Door").c_str(), At("Alias").c_str()), 0);
  struct Case {
    const char* name;
    const char* before;  // null: no log yet
  };
  const Case cases[] = {{"a log made by the first node", nullptr}, {"an old log ending in a Ctrl-Z", "> 1:2:3  old\r\n\x1a"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before != nullptr) dir.Write("Door/CHAT.LOG", c.before);
    pid_t pids[kNodes];
    for (int node = 0; node < kNodes; ++node) {
      pids[node] = fork();
      ASSERT_GE(pids[node], 0);
      if (pids[node] == 0) {
        const Text path((node % 2 == 0 ? At("Door/CHAT.LOG") : At("Alias/CHAT.LOG")).c_str());
        for (int i = 0; i < kLines; ++i) {
          const std::string entry = "node " + std::to_string(node) + " line " + std::to_string(i) + " " + std::string(200, 'x');
          // The child does not look at a result here; a lost entry shows in the counts below.
          AppendToLog(path, Text(entry.c_str()));
        }
        _exit(0);
      }
    }
    for (pid_t pid : pids) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string all = dir.Read("Door/CHAT.LOG");
    std::map<std::string, int> entries;
    int created = 0;
    std::size_t start = 0;
    if (c.before != nullptr) {
      // The old text is 12 characters and CR LF, 14 bytes, and the Ctrl-Z was the 15th. Parsing
      // goes on right after the text.
      ASSERT_EQ(all.substr(0, 14), "> 1:2:3  old\r\n");
      start = 14;
    }
    bool first = true;
    while (start < all.size()) {
      const std::size_t end = all.find("\r\n", start);
      ASSERT_NE(end, std::string::npos) << "a line without its end";
      const std::string line = all.substr(start, end - start);
      // A line is "> ", a stamp, two spaces and the entry. The entries hold single spaces only, so
      // the first double space is the border.
      const std::size_t text = line.find("  ");
      // rfind with position 0 tests the start of the line only. A Ctrl-Z left in place would stand
      // before the next "> " and fail here.
      ASSERT_TRUE(line.rfind("> ", 0) == 0 && text != std::string::npos) << line;
      const std::string entry = line.substr(text + 2);
      if (entry == "CREAtEd NEW l0GfilE ") {
        // With an old log there must be no creation line at all; without one it may only be the
        // first line parsed.
        EXPECT_TRUE(first && c.before == nullptr) << "the creation line comes first, once";
        ++created;
      } else {
        EXPECT_EQ(entry.substr(entry.size() - 201), " " + std::string(200, 'x')) << "a line cut or mixed";
        ++entries[entry];
      }
      first = false;
      start = end + 2;
    }
    EXPECT_EQ(created, c.before == nullptr ? 1 : 0);
    // 24 nodes with 8 lines each make 192 different entries. The size shows that none is lost, the
    // counts that none was written twice.
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(kNodes * kLines));
    for (const auto& [entry, count] : entries) EXPECT_EQ(count, 1) << entry.substr(0, 20);
    // A case whose "before" is null relies on there being no log, so each case removes its own.
    ASSERT_EQ(unlink(At("Door/CHAT.LOG").c_str()), 0);
  }
}

// An append waits while another holds the file's lock, and goes on once it is free;
// a lock that another keeps for good (anybody who may read the file can take one)
// holds an append back a few seconds, never for good.
TEST_F(PosixFilesInDir, AnAppendWaitsForTheLockOfAnotherAndNeverForGood) {
  const std::string path = At("Door/shared.log");
  dir.Write("Door/shared.log", "");
  struct Case {
    const char* name;
    int heldMs;
    const char* want;
  };
  // In the first case the holder writes while it still has the lock, so "theirs" comes first. In
  // the second the append stops waiting and writes although the lock is still held, and the holder
  // is killed before its own write.
  const Case cases[] = {{"released soon", 300, "theirs\nours\n"}, {"held for good", 20000, "ours\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    // The pipe tells the parent that the lock is taken; without it the append could run first and
    // find the file free.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
      const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
      // All zero but the type: start 0 and length 0 from the beginning of the file cover the whole
      // file, bytes added later included. The system drops such a lock when the process ends.
      struct flock lock = {};
      lock.l_type = F_WRLCK;
      // F_SETLK fails at once where F_SETLKW would wait.
      if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0) _exit(1);
      if (write(ready[1], "+", 1) != 1) _exit(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(c.heldMs));
      if (write(fd, "theirs\n", 7) != 7) _exit(1);
      _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(DosAppend(path, "ours\n", 5), kDosOk);
    const long waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count();
    // The holder's 300 ms start before the parent's clock does, so the bound leaves 50 ms for that
    // delay. The upper bound lies well below the 20000 ms of the second case, so passing it means
    // the append did not wait for the holder.
    EXPECT_GE(waitedMs, 250);
    EXPECT_LT(waitedMs, 10000);
    EXPECT_EQ(dir.Read("Door/shared.log"), c.want);
    // In the first case the holder ends by itself, and waitpid collects it either way. In the
    // second this ends the sleep, so "theirs" cannot reach the file later.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
  }
}

TEST(PosixFilesDisk, FullDiskIsAShortWrite) {
  // Every write to this device fails with ENOSPC.
  int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  DosFile file{fd};
  int written = -1;
  // A full disk is no error code here but a count smaller than asked for, so a caller must compare
  // the two. The -1 set before shows that the count was really stored.
  EXPECT_EQ(DosWrite(file, "abc", 3, written), kDosOk);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(DosClose(file), kDosOk);
}

}  // namespace
