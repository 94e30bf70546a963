// Failing system calls under the real file calls and the line: the rewrite of a whole
// file with each of its calls failing in turn, once and from then on, leaves the old
// bytes or the new ones, the file's mode and no file of its own behind; a line whose
// read or write fails has lost its caller.

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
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
  void TearDown() override { syscall_fault::Off(); }
};

TEST_F(FileFaults, ARewriteWithAnyCallFailingLeavesTheOldBytesOrTheNew) {
  struct Case {
    const char* name;
    std::function<void(const ScratchDir&)> arrange;
    bool existed;
  };
  const Case cases[] = {
      {"a new file", [](const ScratchDir&) {}, false},
      {"a file replaced by a new one beside it",
       [](const ScratchDir& d) {
         d.Write("Table.Tbl", kOld);
         chmod((d.Path() + "/Table.Tbl").c_str(), 0640);
       },
       true},
      {"a file of two names, rewritten in place",
       [](const ScratchDir& d) {
         d.Write("Table.Tbl", kOld);
         chmod((d.Path() + "/Table.Tbl").c_str(), 0640);
         link((d.Path() + "/Table.Tbl").c_str(), (d.Path() + "/second").c_str());
       },
       true},
  };
  using syscall_fault::Call;
  struct Named {
    Call call;
    const char* name;
  };
  const Named calls[] = {
      {Call::Open, "open"},     {Call::Close, "close"},         {Call::Pwrite, "pwrite"},   {Call::Fstat, "fstat"},
      {Call::Stat, "stat"},     {Call::Lstat, "lstat"},         {Call::Fchmod, "fchmod"},   {Call::Fchown, "fchown"},
      {Call::Fsync, "fsync"},   {Call::Flock, "flock"},         {Call::Rename, "rename"},   {Call::Unlink, "unlink"},
      {Call::Readlink, "readlink"}, {Call::Flistxattr, "flistxattr"}, {Call::Opendir, "opendir"},
      {Call::Ftruncate, "ftruncate"},
  };
  const mode_t mask = umask(022);
  for (const Case& c : cases) {
    for (const auto& [call, callName] : calls) {
      for (const bool fromThenOn : {false, true}) {
        for (int nth = 1;; ++nth) {
          SCOPED_TRACE(std::string(c.name) + ", " + callName +
                       (fromThenOn ? " failing from its call " : " failing at its call ") + std::to_string(nth));
          ScratchDir dir;
          c.arrange(dir);
          syscall_fault::FailNth(nth, EIO, fromThenOn, {call});
          const int answer = DosReplaceFile(dir.Path() + "/Table.Tbl", kNew, kRecordSize);
          const bool failed = syscall_fault::Failed();
          syscall_fault::Off();
          if (!failed) {
            EXPECT_EQ(answer, kDosOk) << "no call failed";
            break;
          }

          const std::string bytes = dir.Read("Table.Tbl");
          if (answer == kDosOk) {
            EXPECT_EQ(bytes, kNew);
          } else {
            EXPECT_EQ(answer, kDosAccessDenied);
            EXPECT_EQ(bytes, c.existed ? kOld : "");
            EXPECT_EQ(dir.Exists("Table.Tbl"), c.existed);
          }
          struct stat info{};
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
         int written = -1;
         const int error = DosWrite(file, "ab", 2, written);
         DosClose(file);
         return error == kDosOk && written == 0 ? kDosDiskWrite : -1;
       },
       kDosDiskWrite},
      {"erase, a read-only file system", syscall_fault::Call::Unlink, EROFS, [&] { return DosErase(path); },
       kDosAccessDenied},
      {"a name lookup, a listing refused", syscall_fault::Call::Opendir, EACCES,
       [&] {
         DosFile file;
         return DosOpen(dir.Path() + "/DATA.BIN", file);
       },
       kDosAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    syscall_fault::FailNth(1, c.error, true, {c.call});
    EXPECT_EQ(c.run(), c.want);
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
    Renew();
    line_test::LoadLine(Setting("raw"));
    line_test::Fossil(kFossilInit);
    ASSERT_NE(line_test::Status() & kFossilCarrier, 0);
    line_test::Put(peer_, "x");
    syscall_fault::FailNth(1, ECONNRESET, true, {c.call});
    if (c.call == syscall_fault::Call::Send) {
      line_test::SendBlock("hello");
      LineDriverFlush();
    }
    const std::string received = line_test::ReceiveAll();
    syscall_fault::Off();
    EXPECT_EQ(line_test::Status() & kFossilCarrier, 0);
    EXPECT_NE(received.find("NO CARRIER"), std::string::npos) << received;
  }
}

}  // namespace
