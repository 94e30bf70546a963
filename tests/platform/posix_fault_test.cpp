// Failing system calls under the real file calls and the line: the rewrite of a whole
// file with each of its calls failing in turn, once and from then on, leaves the old
// bytes or the new ones, the file's mode and no file of its own behind; a line whose
// read or write fails has lost its caller; a line that cannot be brought up (a failing
// socket, bind, accept or connect) is said in one line and leaves no driver and no
// descriptor behind.

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/posix/files/files.h"
#include "tests/platform/line_peer.h"
#include "tests/platform/posix_system_call_faults.h"
#include "tests/support/pty_process.h"

namespace {

constexpr char kOld[] = "old record";
constexpr char kNew[] = "new record";
// One less than the array, so the terminating NUL stays out of the record: "new record" is 10
// bytes.
constexpr int kRecordSize = sizeof kNew - 1;

// Every entry of `dir` whose name holds a "~": a rewrite's own file.
std::vector<std::string> TempNames(const std::string& dir) {
  std::vector<std::string> found;
  if (DIR* listing = opendir(dir.c_str())) {
    while (dirent* entry = readdir(listing)) {
      if (std::string_view(entry->d_name).find('~') != std::string_view::npos) found.emplace_back(entry->d_name);
    }
    closedir(listing);
  }
  return found;
}

class FileFaults : public ::testing::Test {
 protected:
  void SetUp() override { ResetFiles(); }
  // A fatal assertion leaves the test body at once; turning the faults off here keeps them out of
  // the next test.
  void TearDown() override { syscall_fault::Off(); }
};

// Counts upwards from the first call of each kind: run 1 fails the first such call, run 2 the
// second, until a run in which nothing failed ends the loop. The test so needs no knowledge of how
// many calls a rewrite makes. With two fsync calls, runs 1 and 2 fail and run 3 must answer
// kDosOk.
TEST_F(FileFaults, ARewriteWithAnyCallFailingLeavesTheOldBytesOrTheNew) {
  struct Case {
    const char* name;
    std::function<void(const ScratchDir&)> arrange;
    // Chooses what a failed rewrite must leave: the old bytes with mode 0640, or no file at all.
    bool existed;
  };
  const Case cases[] = {
      {"a new file", [](const ScratchDir&) {}, false},
      {"a file replaced by a new one beside it",
       [](const ScratchDir& d) {
         d.Write("Table.Tbl", kOld);
         // 0640 differs from the 0644 a new file gets under the umask below, so a rewrite that
         // loses the old mode shows.
         chmod((d.Path() + "/Table.Tbl").c_str(), 0640);
       },
       true},
      {"a file of two names, rewritten in place",
       [](const ScratchDir& d) {
         d.Write("Table.Tbl", kOld);
         chmod((d.Path() + "/Table.Tbl").c_str(), 0640);
         // A hard link. Renaming a new file over Table.Tbl would leave the other name on the old
         // bytes, so this case takes the path that writes into the file itself.
         link((d.Path() + "/Table.Tbl").c_str(), (d.Path() + "/second").c_str());
       },
       true},
  };
  using syscall_fault::Call;
  struct Named {
    Call call;
    const char* name;
  };
  // Not every start state needs each of these calls. One that is not made ends its loop at the
  // first round, where the rewrite simply has to succeed.
  const Named calls[] = {
      {Call::Open, "open"},     {Call::Close, "close"},         {Call::Pwrite, "pwrite"},   {Call::Fstat, "fstat"},
      {Call::Stat, "stat"},     {Call::Lstat, "lstat"},         {Call::Fchmod, "fchmod"},   {Call::Fchown, "fchown"},
      {Call::Fsync, "fsync"},   {Call::Flock, "flock"},         {Call::Rename, "rename"},   {Call::Unlink, "unlink"},
      {Call::Readlink, "readlink"}, {Call::Flistxattr, "flistxattr"}, {Call::Opendir, "opendir"},
      {Call::Ftruncate, "ftruncate"},
  };
  // The umask belongs to the whole process, so it is fixed for the mode check (0666 without 022 is
  // 0644) and put back at the end.
  const mode_t mask = umask(022);
  for (const Case& c : cases) {
    for (const auto& [call, callName] : calls) {
      for (const bool fromThenOn : {false, true}) {
        for (int nth = 1;; ++nth) {
          SCOPED_TRACE(std::string(c.name) + ", " + callName +
                       (fromThenOn ? " failing from its call " : " failing at its call ") + std::to_string(nth));
          ScratchDir dir;
          c.arrange(dir);
          // Set after the directory is arranged, so that only calls made by the rewrite are
          // counted and failed.
          syscall_fault::FailNth(nth, EIO, fromThenOn, {call});
          const int answer = DosReplaceFile(dir.Path() + "/Table.Tbl", kNew, kRecordSize);
          const bool failed = syscall_fault::Failed();
          // The checks below use stat and opendir themselves, which are among the calls that can
          // be made to fail.
          syscall_fault::Off();
          if (!failed) {
            EXPECT_EQ(answer, kDosOk) << "no call failed";
            break;
          }

          const std::string bytes = dir.Read("Table.Tbl");
          // A failed call need not fail the rewrite; but if it answers kDosOk, the new bytes must
          // be there in full.
          if (answer == kDosOk) {
            EXPECT_EQ(bytes, kNew);
          } else {
            EXPECT_EQ(answer, kDosAccessDenied);
            EXPECT_EQ(bytes, c.existed ? kOld : "");
            EXPECT_EQ(dir.Exists("Table.Tbl"), c.existed);
          }
          struct stat info{};
          // When a new file was never made there is no mode to look at, so a failing stat is no
          // error here.
          if (stat((dir.Path() + "/Table.Tbl").c_str(), &info) == 0) {
            EXPECT_EQ(info.st_mode & 0777, c.existed ? 0640u : 0644u);
          }
          // A rewrite removes its own file, unless the removal itself fails.
          if (!fromThenOn && call != Call::Unlink) {
            EXPECT_EQ(TempNames(dir.Path()), std::vector<std::string>{});
          }
          // Whatever a failure left, the next rewrite takes the file and cleans up.
          ASSERT_EQ(DosReplaceFile(dir.Path() + "/Table.Tbl", kNew, kRecordSize), kDosOk);
          EXPECT_EQ(dir.Read("Table.Tbl"), kNew);
          EXPECT_EQ(TempNames(dir.Path()), std::vector<std::string>{});
        }
      }
    }
  }
  umask(mask);
}

// A log made where nothing stood (its first line written under the lock it is made
// with) and a line appended, with each call failing in turn: the file holds whole
// lines, its first line first, or nothing; a lock that cannot be taken loses no line;
// a file system without a second name for a file makes the log as a plain create does.
TEST_F(FileFaults, ALogMadeAndAppendedToWithAnyCallFailingKeepsWholeLines) {
  using syscall_fault::Call;
  struct Named {
    Call call;
    const char* name;
  };
  const Named calls[] = {
      {Call::Open, "open"},   {Call::Close, "close"},   {Call::Write, "write"},   {Call::Fstat, "fstat"},
      {Call::Stat, "stat"},   {Call::Lstat, "lstat"},   {Call::Fchmod, "fchmod"}, {Call::Flock, "flock"},
      {Call::Fcntl, "fcntl"}, {Call::FcntlLock, "fcntl lock"}, {Call::Link, "link"}, {Call::Unlink, "unlink"},
      {Call::Opendir, "opendir"},
  };
  const mode_t mask = umask(022);
  for (const auto& [call, callName] : calls) {
    for (const bool fromThenOn : {false, true}) {
      for (int nth = 1;; ++nth) {
        SCOPED_TRACE(std::string(callName) + (fromThenOn ? " failing from its call " : " failing at its call ") +
                     std::to_string(nth));
        ScratchDir dir;
        const std::string path = dir.Path() + "/CHAT.LOG";
        syscall_fault::FailNth(nth, EIO, fromThenOn, {call});
        DosFile file;
        const int made = DosCreateNew(path, file);
        int written = 0;
        if (made == kDosOk) {
          DosWrite(file, "made\r\n", 6, written);
          DosClose(file);
        }
        const int appended = DosAppend(path, "line\r\n", 6);
        const bool failed = syscall_fault::Failed();
        syscall_fault::Off();
        const std::string bytes = dir.Exists("CHAT.LOG") ? dir.Read("CHAT.LOG") : "";
        if (!failed || call == Call::FcntlLock) {
          EXPECT_EQ(made, kDosOk);
          EXPECT_EQ(appended, kDosOk);
          EXPECT_EQ(bytes, "made\r\nline\r\n");
        } else {
          // Whole lines only; what was answered as written is there (a failing close
          // may come after the bytes were written).
          EXPECT_TRUE(bytes == "" || bytes == "made\r\n" || bytes == "line\r\n" || bytes == "made\r\nline\r\n")
              << bytes;
          if (made == kDosOk && written == 6) {
            EXPECT_EQ(bytes.substr(0, 6), "made\r\n");
          }
          if (appended == kDosOk) {
            EXPECT_EQ(bytes.substr(bytes.size() >= 6 ? bytes.size() - 6 : 0), "line\r\n");
          }
        }
        if (dir.Exists("CHAT.LOG")) {
          struct stat info{};
          ASSERT_EQ(stat(path.c_str(), &info), 0);
          if (made == kDosOk) {
            EXPECT_EQ(info.st_mode & 07777, 0644u);
          }
        }
        if (!fromThenOn && call != Call::Unlink) {
          EXPECT_EQ(TempNames(dir.Path()), std::vector<std::string>{});
        }
        if (!failed) break;
      }
    }
  }
  // Where the file system makes no second name, the log is made as a plain create.
  ScratchDir dir;
  syscall_fault::FailNth(1, EPERM, true, {Call::Link});
  DosFile file;
  ASSERT_EQ(DosCreateNew(dir.Path() + "/CHAT.LOG", file), kDosOk);
  EXPECT_TRUE(syscall_fault::Failed());
  syscall_fault::Off();
  EXPECT_EQ(DosClose(file), kDosOk);
  EXPECT_TRUE(dir.Exists("CHAT.LOG"));
  EXPECT_EQ(TempNames(dir.Path()), std::vector<std::string>{});
  umask(mask);
}

TEST_F(FileFaults, FileCallsAnswerAFailingCallWithItsDosError) {
  ScratchDir dir;
  dir.Write("Data.Bin", "0123456789");
  struct Case {
    const char* name;
    syscall_fault::Call call;
    int error;
    std::function<int()> run;
    int want;
  };
  // The spelling differs from Data.Bin on disk, so these cases also go through the lookup that
  // ignores case.
  const std::string path = dir.Path() + "/data.bin";
  const Case cases[] = {
      {"open, out of descriptors", syscall_fault::Call::Open, EMFILE,
       [&] {
         DosFile file;
         return DosOpen(path, file);
       },
       kDosTooManyFiles},
      {"read, an I/O error", syscall_fault::Call::Read, EIO,
       [&] {
         DosFile file;
         // -1 is none of the wanted answers, so an open that fails first cannot pass for the read
         // error under test.
         if (DosOpenReadOnly(path, file) != kDosOk) return -1;
         char bytes[4];
         int got = 0;
         const int error = DosRead(file, bytes, 4, got);
         DosClose(file);
         return error;
       },
       kDosAccessDenied},
      {"write, the disk full", syscall_fault::Call::Write, ENOSPC,
       [&] {
         DosFile file;
         if (DosOpen(path, file) != kDosOk) return -1;
         // Starts at -1 to show that DosWrite itself sets the count to 0. A full disk is answered
         // with kDosOk and a short count, which this case turns into kDosDiskWrite to fit the
         // table.
         int written = -1;
         const int error = DosWrite(file, "ab", 2, written);
         DosClose(file);
         return error == kDosOk && written == 0 ? kDosDiskWrite : -1;
       },
       kDosDiskWrite},
      {"a name lookup, a listing refused", syscall_fault::Call::Opendir, EACCES,
       [&] {
         DosFile file;
         // Neither DATA.BIN nor data.bin exists, so only a listing of the directory can find
         // Data.Bin, and that listing is refused.
         return DosOpen(dir.Path() + "/DATA.BIN", file);
       },
       kDosAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    syscall_fault::FailNth(1, c.error, true, {c.call});
    EXPECT_EQ(c.run(), c.want);
    // Proves that the call was really made; otherwise a matching answer could have come from
    // elsewhere.
    EXPECT_TRUE(syscall_fault::Failed());
    syscall_fault::Off();
    EXPECT_EQ(dir.Read("Data.Bin"), "0123456789");
  }
}

class LineFaults : public line_test::LinePairTest {};

TEST_F(LineFaults, AFailingReadOrWriteOfTheLineIsAHangUp) {
  struct Case {
    const char* name;
    syscall_fault::Call call;
  };
  const Case cases[] = {{"read", syscall_fault::Call::Recv}, {"write", syscall_fault::Call::Send}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before ended in a hang-up, so each one starts with a new pair.
    Renew();
    line_test::LoadLine(Setting("raw"));
    line_test::Fossil(kFossilInit);
    // With the carrier seen up first, its loss further down can only come after the failing call.
    ASSERT_NE(line_test::Status() & kFossilCarrier, 0);
    line_test::Put(peer_, "x");
    syscall_fault::FailNth(1, ECONNRESET, true, {c.call});
    if (c.call == syscall_fault::Call::Send) {
      line_test::SendBlock("hello");
      // SendBlock only fills the transmit buffer; the flush makes the send that fails.
      LineDriverFlush();
    }
    const std::string received = line_test::ReceiveAll();
    syscall_fault::Off();
    EXPECT_EQ(line_test::Status() & kFossilCarrier, 0);
    EXPECT_NE(received.find("NO CARRIER"), std::string::npos) << received;
  }
}

// The descriptors this process has open.
int OpenDescriptors() {
  // The count includes ".", ".." and the descriptor of the listing itself. That surplus is the
  // same each time, so compare two counts and do not read one as an exact number.
  int count = 0;
  if (DIR* listing = opendir("/proc/self/fd")) {
    while (readdir(listing) != nullptr) ++count;
    closedir(listing);
  }
  return count;
}

// What the platform says on standard error while `work` runs.
std::string StandardErrorOf(const std::function<void()>& work) {
  char name[] = "/tmp/tovak-stderr-XXXXXX";
  const int file = mkstemp(name);
  // The name goes at once; the file lives on until its last descriptor is closed, so nothing stays
  // in /tmp.
  unlink(name);
  // Text still buffered from before must reach the real standard error, not the file. The second
  // flush, after the work, does the opposite and brings its text into the file before descriptor 2
  // is put back.
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  dup2(file, STDERR_FILENO);
  work();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string said;
  char buffer[512];
  // Descriptor 2 was a duplicate of this one and shared its offset, which now stands behind the
  // text written.
  lseek(file, 0, SEEK_SET);
  for (ssize_t n; (n = read(file, buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  close(file);
  return said;
}

class LineUpFaults : public ::testing::Test {
 protected:
  void TearDown() override {
    // Before the unload, so that the driver's own closing runs with working calls.
    syscall_fault::Off();
    LineDriverUnload();
    unsetenv("FOSSIL");
  }
};

TEST_F(LineUpFaults, ALineThatCannotComeUpIsSaidOnceAndLeavesNothingOpen) {
  using syscall_fault::Call;
  struct Case {
    const char* name;
    bool listen;  // listen:HOST:PORT, else connect:HOST:PORT to a board's port
    Call call;
    int error;
    const char* said;  // the one line, before the port
  };
  const Case cases[] = {
      {"listen, no socket", true, Call::Socket, EMFILE, "line: cannot listen on 127.0.0.1:"},
      {"listen, the port taken", true, Call::Bind, EADDRINUSE, "line: cannot listen on 127.0.0.1:"},
      {"listen, accept fails", true, Call::Accept4, EMFILE, "line: accept on 127.0.0.1:"},
      {"connect, no socket", false, Call::Socket, EMFILE, "line: cannot connect to 127.0.0.1:"},
      {"connect refused", false, Call::Connect, ECONNREFUSED, "line: cannot connect to 127.0.0.1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int port = 0;
    const int board = line_test::BindLoopback(port);
    if (c.listen) close(board);
    if (!c.listen) {
      ASSERT_EQ(listen(board, 1), 0);
    }
    const int before = OpenDescriptors();
    line_test::LoadLine(std::string(c.listen ? "listen" : "connect") + ":127.0.0.1:" + std::to_string(port));
    std::thread dialer;
    if (c.listen && c.call == Call::Accept4) {
      // A caller comes, and the door's accept fails.
      dialer = std::thread([port] {
        for (int tries = 0; tries < 1000; ++tries) {
          const int fd = line_test::ConnectTo(port);
          if (fd >= 0) {
            close(fd);
            return;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      });
    }
    Registers init;
    bool failed = false;
    const std::string said = StandardErrorOf([&] {
      syscall_fault::FailNth(1, c.error, true, {c.call});
      init = line_test::Fossil(0x04);
      failed = syscall_fault::Failed();
      syscall_fault::Off();
    });
    if (dialer.joinable()) dialer.join();
    EXPECT_TRUE(failed);
    EXPECT_NE(init.ax, 0x1954) << "no driver";
    EXPECT_EQ(line_test::LineNamed(), -1);
    EXPECT_EQ(line_test::Status() & 0x80, 0) << "no carrier";
    // One line of its own ("waiting for a caller" goes before a listen's).
    const std::size_t at = said.find(c.said);
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find('\n', at), said.size() - 1) << said;
    EXPECT_NE(said.find(std::strerror(c.error), at), std::string::npos) << said;
    line_test::LoadLine("");
    EXPECT_EQ(OpenDescriptors(), before) << "nothing left open";
    if (!c.listen) close(board);
  }
}

}  // namespace
