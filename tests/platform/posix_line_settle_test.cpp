// The wait at the door's end for the line's reader: a pseudo-terminal keeps the door a
// moment after its last write unless the reader closes it, a device until its queue is
// empty, anything else not at all; never beyond the limit.

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/posix/core/event_loop.h"
#include "platform/posix/core/system_calls.h"
#include "platform/posix/line/line_settle.h"

namespace {

long long Waited(int fd, long long lastWriteMs, int limitMs) {
  const long long start = EventNowMs();
  LineSettle(fd, lastWriteMs, limitMs);
  return EventNowMs() - start;
}

class LineSettleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0); }
  void TearDown() override {
    ResetSystemCalls();
    if (master_ >= 0) close(master_);
    close(slave_);
  }
  int master_ = -1;
  int slave_ = -1;
};

TEST_F(LineSettleTest, APseudoTerminalKeepsTheDoorAMomentAfterItsLastWrite) {
  // The reader is there but does not read: Linux shows no queue on a pseudo-terminal
  ASSERT_EQ(write(slave_, "\x1b[0;1;37m", 9), 9);
  const long long waited = Waited(slave_, EventNowMs(), 5000);
  EXPECT_GE(waited, kLineSettleMs - 10);
  EXPECT_LT(waited, 5000) << "the moment, not the limit";
  // a write long enough ago has had its moment; the limit is the most ever waited
  EXPECT_LT(Waited(slave_, EventNowMs() - 10 * kLineSettleMs, 5000), kLineSettleMs / 2);
  const long long bounded = Waited(slave_, EventNowMs(), 60);
  EXPECT_GE(bounded, 50);
  EXPECT_LT(bounded, kLineSettleMs);
}

TEST_F(LineSettleTest, AReaderThatClosedItsEndHoldsNothing) {
  ASSERT_EQ(write(slave_, "bye", 3), 3);
  close(master_);
  master_ = -1;
  EXPECT_LT(Waited(slave_, EventNowMs(), 5000), kLineSettleMs / 2);
}

TEST_F(LineSettleTest, OnlyTerminalsAreWaitedFor) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  for (const int fd : {pair[0], pipeEnds[1], -1}) {
    SCOPED_TRACE(fd);
    EXPECT_LT(Waited(fd, EventNowMs(), 5000), kLineSettleMs / 2);
  }
  for (const int fd : {pair[0], pair[1], pipeEnds[0], pipeEnds[1]}) close(fd);
}

// A serial device as the table shows it: a character device of major 4 whose output
// queue empties one byte per look, or never.
struct Device {
  static inline int queued = 0;
  static inline bool draining = true;
  static inline int looks = 0;
};

TEST_F(LineSettleTest, ADeviceIsWaitedForUntilItsQueueIsEmptyOrTheLimit) {
  SystemCalls calls = RealSystemCalls();
  calls.isatty = [](int) { return 1; };
  calls.fstat = [](int, struct stat* info) {
    *info = {};
    info->st_mode = S_IFCHR | 0600;
    info->st_rdev = makedev(4, 64);
    return 0;
  };
  calls.ioctl = [](int, unsigned long request, void* argument) {
    if (request != TIOCOUTQ) return -1;
    ++Device::looks;
    *static_cast<int*>(argument) = Device::queued;
    if (Device::draining && Device::queued > 0) --Device::queued;
    return 0;
  };
  SetSystemCalls(calls);
  Device::queued = 3;
  Device::looks = 0;
  EXPECT_LT(Waited(slave_, EventNowMs(), 5000), kLineSettleMs) << "done once empty";
  EXPECT_EQ(Device::looks, 4);
  Device::queued = 3;
  Device::draining = false;
  const long long waited = Waited(slave_, EventNowMs(), 80);
  EXPECT_GE(waited, 70);
  EXPECT_LT(waited, kLineSettleMs);
}

}  // namespace
