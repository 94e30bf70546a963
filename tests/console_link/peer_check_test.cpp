// The peer check both ends of the sysop console socket use: the kernel names the
// process and user at the other end, and a user without a name reads as its number.

#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "console_link/peer_check.h"

namespace {

TEST(PeerCheck, TheKernelNamesTheOtherEnd) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  pid_t pid = 0;
  uid_t uid = 1;
  EXPECT_TRUE(PeerOfSocket(ends[1], pid, uid, ::getsockopt));
  EXPECT_EQ(pid, getpid());
  EXPECT_EQ(uid, getuid());
  close(ends[0]);
  close(ends[1]);

  // Not a socket: false, and the answers stay as they were.
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  pid = 7;
  uid = 8;
  EXPECT_FALSE(PeerOfSocket(pipeEnds[0], pid, uid, ::getsockopt));
  EXPECT_EQ(errno, ENOTSOCK);
  EXPECT_EQ(pid, 7);
  EXPECT_EQ(uid, 8u);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

TEST(PeerCheck, AUserWithoutANameReadsAsItsNumber) {
  const passwd* own = getpwuid(getuid());
  if (own == nullptr) GTEST_SKIP() << "our own user has no name";
  EXPECT_EQ(UserNameOf(getuid()), own->pw_name);
  EXPECT_EQ(UserLabel(getuid()), own->pw_name);

  const uid_t nameless = 3999999999u;
  if (getpwuid(nameless) != nullptr) GTEST_SKIP() << "user " << nameless << " has a name here";
  EXPECT_EQ(UserNameOf(nameless), "");
  EXPECT_EQ(UserLabel(nameless), "3999999999");
}

}  // namespace
