// Failing system calls under the console: a socket that cannot be set up, with each of
// its calls failing in turn, is said in one line and leaves no file and no descriptor;
// an accept that fails (descriptors run out) loses no waiting door; a door whose
// receive fails leaves the table with its descriptor closed; raw mode that the
// terminal refuses changes nothing and is said; a terminal whose write fails holds
// nothing up.

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console_link/console_frame.h"
#include "sysopcon/console_loop.h"
#include "sysopcon/doors.h"
#include "sysopcon/listener.h"
#include "sysopcon/sysop_terminal.h"
#include "sysopcon/system_calls.h"
#include "terminal/raw_mode.h"
#include "tests/sysopcon/console_call_faults.h"

namespace {

using console_fault::Call;

// Each test gets a directory of its own and a running loop from the fixture, arms a fault with
// FailNth, runs the listener, the door table or the terminal code, and calls Off before it looks
// at what is left. The helpers and the tests' own calls go straight to the system, so they neither
// count towards the Nth call nor fail. TearDown calls Off first, so a test that an ASSERT ends
// early hands no fault to the next one.
int OpenDescriptors() {
  int count = 0;
  if (DIR* listing = opendir("/proc/self/fd")) {
    while (readdir(listing) != nullptr) ++count;
    closedir(listing);
  }
  // Includes "." and ".." and the listing's own descriptor, so the number only means something
  // compared with another count from here.
  return count;
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* listing = opendir(dir.c_str())) {
    while (dirent* entry = readdir(listing)) {
      // Names that begin with a dot are left out, "." and ".." among them, so TearDown does not
      // unlink them either.
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    closedir(listing);
  }
  return names;
}

// The path must be shorter than sun_path; the zeroed address then supplies its final NUL.
int Connect(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  // On a Unix stream socket this succeeds once the connection is in the listen queue, so a test
  // can connect first and accept later on the same thread.
  if (connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class ConsoleFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/sysopcon-fault-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
    chmod(dir.c_str(), 0700);
    path = dir + "/sysop.sock";
    LoopStart();
  }
  void TearDown() override {
    console_fault::Off();
    LoopStop();
    // rmdir takes only an empty directory, so a lock file or socket left by the test goes first.
    for (const std::string& entry : Names(dir)) unlink((dir + "/" + entry).c_str());
    rmdir(dir.c_str());
  }
  std::string dir;
  std::string path;
};

TEST_F(ConsoleFaults, ASocketThatCannotBeSetUpIsSaidAndLeavesNothing) {
  const int before = OpenDescriptors();
  int nth = 1;
  // Round nth fails the nth call of the set-up. If the set-up makes 12 calls, rounds 1 to 12 each
  // hit one, and round 13 meets no fault and ends the loop. The limit of 40 stops a loop that
  // never gets there.
  for (; nth < 40; ++nth) {
    SCOPED_TRACE(nth);
    std::string error;
    console_fault::FailNth(nth, EIO);
    const int fd = ListenerOpen(path, {}, error);
    // Read before Off, which clears it.
    const bool failed = console_fault::Failed();
    console_fault::Off();
    if (fd >= 0) {
      // Done, or done after a second try (a lock file that seemed to have gone).
      ListenerRemove();
      close(fd);
      EXPECT_EQ(Names(dir), std::vector<std::string>{});
      if (!failed) break;
      // The fault struck but the set-up still succeeded, so later calls remain to be tried.
      continue;
    }
    EXPECT_NE(error.find(std::strerror(EIO)), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    // A lock file that was never locked may stay: the next console takes it.
    for (const std::string& name : Names(dir)) EXPECT_EQ(name, "sysop.sock.lock") << "no socket file";
    // Checked in every failing round, so a descriptor leaked at one particular step shows up under
    // its own nth.
    EXPECT_EQ(OpenDescriptors(), before);
  }
  // The loop must have got to round 6 at least, so five or more calls were really made to fail.
  EXPECT_GT(nth, 5) << "each call of the set-up failed in turn";
}

TEST_F(ConsoleFaults, AFailingAcceptLosesNoWaitingDoor) {
  std::string error;
  const int listenFd = ListenerOpen(path, {}, error);
  ASSERT_GE(listenFd, 0) << error;
  const int door = Connect(path);
  ASSERT_GE(door, 0);
  for (const int failure : {EMFILE, ENFILE, ENOMEM}) {
    console_fault::FailNth(1, failure, false, {Call::Accept4});
    Peer peer;
    int why = 0;
    EXPECT_EQ(ListenerAccept(listenFd, peer, why), -1);
    EXPECT_EQ(why, failure) << "a failure, not a queue that is empty";
    console_fault::Off();
  }
  Peer peer;
  int why = 0;
  const int fd = ListenerAccept(listenFd, peer, why);
  EXPECT_GE(fd, 0) << "the door still waits";
  // The door was connected from this same process, so the kernel names our own pid.
  EXPECT_EQ(peer.pid, getpid());
  EXPECT_EQ(ListenerAccept(listenFd, peer, why), -1);
  EXPECT_EQ(why, 0) << "none waiting is no failure";
  close(fd);
  close(door);
  close(listenFd);
  ListenerRemove();
}

TEST_F(ConsoleFaults, APeerTheKernelDoesNotNameIsClosedAndHoldsNothing) {
  std::string error;
  const int listenFd = ListenerOpen(path, {}, error);
  ASSERT_GE(listenFd, 0) << error;
  const int door = Connect(path);
  ASSERT_GE(door, 0);
  // Taken with the door already connected, so the only descriptor that could be added is the
  // accepted one.
  const int before = OpenDescriptors();
  console_fault::FailNth(1, ENOBUFS, false, {Call::Getsockopt});
  Peer peer;
  int why = 0;
  EXPECT_EQ(ListenerAccept(listenFd, peer, why), -1);
  EXPECT_TRUE(console_fault::Failed());
  console_fault::Off();
  EXPECT_EQ(OpenDescriptors(), before) << "the unnamed peer's connection is closed";
  char byte;
  // Zero bytes is end of file, which comes only when the other end has been closed.
  EXPECT_EQ(read(door, &byte, 1), 0) << "the door sees its connection end";
  close(door);
  close(listenFd);
  ListenerRemove();
}

TEST_F(ConsoleFaults, ADoorWhoseReceiveFailsLeavesTheTableClosed) {
  DoorsStart();
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
  ASSERT_TRUE(DoorsAdd(ends[0], Peer{}, LoopNowMs()));
  const std::string hello = DoorHello();
  ASSERT_EQ(write(ends[1], hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
  // Fails every receive from here on, so it does not matter which round makes the first one.
  console_fault::FailNth(1, ECONNRESET, true, {Call::Recv});
  std::vector<DoorNews> news;
  // The connection waits for its greeting outside the table until the failed receive.
  for (int round = 0; round < 50 && news.empty(); ++round) {
    DoorsWant();
    LoopWait(20);
    DoorsHandleReady(LoopNowMs(), news);
  }
  console_fault::Off();
  EXPECT_EQ(DoorsCount(), 0);
  ASSERT_EQ(news.size(), 1u);
  EXPECT_EQ(news[0].kind, DoorNews::Kind::Refused) << "it had not greeted";
  EXPECT_EQ(fcntl(ends[0], F_GETFD), -1) << "its descriptor is closed";
  close(ends[1]);
}

TEST_F(ConsoleFaults, RawModeThatTheTerminalRefusesChangesNothing) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  console_fault::FailNth(1, EIO, false, {Call::Tcsetattr});
  const ModeCalls calls = {ConsoleSys().tcgetattr, ConsoleSys().tcsetattr};
  SavedModes saved;
  // Cleared so that an EIO left from earlier cannot satisfy the check.
  errno = 0;
  EXPECT_FALSE(MakeRaw(slave, RawKind::Keyboard, saved, calls));
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(saved.fd, -1) << "nothing to put back";
  console_fault::Off();
  struct termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);

  // Raw, then the restore refused: said, and a second try puts the modes back.
  ASSERT_TRUE(MakeRaw(slave, RawKind::Keyboard, saved, calls));
  console_fault::FailNth(1, EIO, false, {Call::Tcsetattr});
  // A refused restore has to leave the saved modes in place, or the second try would have nothing
  // to put back.
  EXPECT_FALSE(PutBackModes(saved, {ConsoleSys().tcgetattr, ConsoleSys().tcsetattr}));
  console_fault::Off();
  EXPECT_TRUE(PutBackModes(saved, calls));
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);

  // The console on that terminal says why its keys are not raw.
  const int savedIn = dup(STDIN_FILENO);
  ASSERT_EQ(dup2(slave, STDIN_FILENO), STDIN_FILENO);
  console_fault::FailNth(1, EIO, false, {Call::Tcsetattr});
  const std::string note = SysopTerminalStart();
  console_fault::Off();
  SysopTerminalRestore();
  dup2(savedIn, STDIN_FILENO);
  close(savedIn);
  EXPECT_NE(note.find(std::strerror(EIO)), std::string::npos) << note;
  close(slave);
  close(master);
}

TEST_F(ConsoleFaults, ATerminalWhoseWriteFailsHoldsNothingUp) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int savedOut = dup(STDOUT_FILENO);
  ASSERT_EQ(dup2(ends[1], STDOUT_FILENO), STDOUT_FILENO);
  SysopTerminalStart();
  // Armed after the start, so the first write to fail is one made for the text below.
  console_fault::FailNth(1, EIO, true, {Call::Write});
  SysopTerminalRaw("verloren");
  console_fault::Off();
  EXPECT_EQ(SysopTerminalOutputFd(), -1) << "nothing waits for a terminal that has failed";
  SysopTerminalRaw("danach");
  SysopTerminalDrain(100);
  SysopTerminalRestore();
  dup2(savedOut, STDOUT_FILENO);
  close(savedOut);
  close(ends[1]);
  char got[64];
  // Standard output is restored and ends[1] closed by now, so no write end is left and the read
  // returns 0 instead of blocking. A byte of either text would make it positive.
  EXPECT_EQ(read(ends[0], got, sizeof got), 0) << "the terminal that failed gets nothing more";
  close(ends[0]);
}

}  // namespace
