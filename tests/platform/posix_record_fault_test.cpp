// The door's own fault loop on real files: the drop file's two updates, with each
// system call below them failing in turn (once and from then on), leave the old record
// or the new one, and a failure ends the program with its run-time error.

#include <cerrno>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "config/config_reader.h"
#include "board_files/exit_info.h"
#include "platform/platform.h"
#include "platform/posix/files/files.h"
#include "tests/platform/posix_system_call_faults.h"
#include "tests/support/fixtures.h"
#include "tests/support/pty_process.h"

namespace {

// What EndProgram does here instead of ending the test program.
struct Ended {};
void ThrowEnded(EndCause, int) { throw Ended{}; }

TEST(PosixRecordFaults, ADropFileUpdateWithAnyCallFailingLeavesTheOldRecordOrTheNew) {
  struct Case {
    const char* name;
    void (*update)();
    int offset;  // the field it writes, and what it writes there
    std::string field;
  };
  const Case cases[] = {
      {"want chat", [] { SetWantChat(true); }, kWantChatOffset, std::string(1, '\1')},
      {"page reason", [] { StorePageReason(Text("Hi!")); }, kPageReasonOffset, "\3Hi!"},
  };
  ScratchDir dir;
  setenv("RA", dir.Path().c_str(), 1);
  std::string before = fixture::MakeExitInfo("Hans Meier", "Hansi", 2400, 8);
  before[kWantChatOffset] = '\x5A';
  for (const Case& c : cases) {
    std::string want = before;
    want.replace(static_cast<std::size_t>(c.offset), c.field.size(), c.field);
    for (const bool fromThenOn : {false, true}) {
      int ended = 0;
      for (int nth = 1;; ++nth) {
        SCOPED_TRACE(std::string(c.name) + (fromThenOn ? ", from call " : ", call ") + std::to_string(nth));
        dir.Write("EXITINFO.BBS", before);
        ResetFiles();
        ResetConfigReader();
        ResetExitInfo();
        SetEndHandler(ThrowEnded);
        syscall_fault::FailNth(nth, EIO, fromThenOn);
        bool endedNow = false;
        try {
          c.update();
        } catch (const Ended&) {
          endedNow = true;
        }
        const bool failed = syscall_fault::Failed();
        syscall_fault::Off();
        SetEndHandler(nullptr);
        const std::string after = dir.Read("EXITINFO.BBS");
        EXPECT_TRUE(after == before || after == want) << fixture::Printable(after.substr(0, 8));
        if (endedNow) {
          ++ended;
          EXPECT_EQ(after, before);
        }
        if (!failed) {
          EXPECT_FALSE(endedNow);
          EXPECT_EQ(after, want);
          break;
        }
      }
      EXPECT_GE(ended, 3) << "the open, the read and the rewrite each end it";
    }
  }
  unsetenv("RA");
}

}  // namespace
