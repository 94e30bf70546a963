// The console's one loop: a wait ends when a wanted descriptor is ready, when its time
// is over or when a handler wakes it; what is ready but not wanted is not reported (a
// blocking keyboard read must find its bytes); a descriptor that epoll cannot watch (a
// file) is always ready; work sent off the loop runs on another thread and its end
// comes back on the loop's, within a wait, also to a coroutine that awaits it.

#include "sysopcon/console_loop.h"
#include "sysopcon/web/off_loop.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

namespace {

class Loop : public ::testing::Test {
 protected:
  void SetUp() override {
    LoopStart();
    ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
  }
  void TearDown() override {
    LoopClose(ends[0]);
    close(ends[1]);
    LoopStop();
  }
  int ends[2] = {-1, -1};
};

TEST_F(Loop, AWaitEndsWhenAWantedDescriptorIsReadyOrItsTimeIsOver) {
  LoopWant(ends[0], true, false);
  long long before = LoopNowMs();
  LoopWait(40);
  EXPECT_GE(LoopNowMs() - before, 40);
  EXPECT_FALSE(LoopReadable(ends[0]));

  ASSERT_EQ(write(ends[1], "k", 1), 1);
  LoopWait(0);
  EXPECT_FALSE(LoopReadable(ends[0])) << "not wanted in this wait: not reported";
  LoopWant(ends[0], true, false);
  LoopWant(ends[1], false, true);
  before = LoopNowMs();
  LoopWait(-1);
  EXPECT_LT(LoopNowMs() - before, 1000);
  EXPECT_TRUE(LoopReadable(ends[0])) << "a byte waits since before the wait";
  EXPECT_TRUE(LoopWritable(ends[1]));
  char byte;
  ASSERT_EQ(read(ends[0], &byte, 1), 1);
  LoopWant(ends[0], true, false);
  LoopWait(20);
  EXPECT_FALSE(LoopReadable(ends[0])) << "taken: no longer ready";

  // A handler on the loop with news ends the wait.
  boost::asio::post(LoopIo(), [] { LoopWake(); });
  before = LoopNowMs();
  LoopWait(-1);
  EXPECT_LT(LoopNowMs() - before, 1000);
}

TEST_F(Loop, AFileIsAlwaysReady) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const int fd = fileno(file);
  LoopWant(fd, true, false);
  LoopWait(-1);
  EXPECT_TRUE(LoopReadable(fd));
  LoopForget(fd);
  std::fclose(file);
}

TEST_F(Loop, WorkOffTheLoopEndsOnTheLoop) {
  const std::thread::id loop = std::this_thread::get_id();
  std::atomic<bool> elsewhere = false;
  bool done = false;
  bool doneOnLoop = false;
  LoopOffload(
      [&] {
        elsewhere = std::this_thread::get_id() != loop;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      },
      [&] {
        done = true;
        doneOnLoop = std::this_thread::get_id() == loop;
      });
  EXPECT_FALSE(done);
  LoopWait(5000);
  EXPECT_TRUE(done) << "the wait ended with the work's end";
  EXPECT_TRUE(elsewhere);
  EXPECT_TRUE(doneOnLoop);
}

TEST_F(Loop, ACoroutineAwaitsWorkOffTheLoop) {
  const std::thread::id loop = std::this_thread::get_id();
  int got = 0;
  bool resumedOnLoop = false;
  boost::asio::co_spawn(
      LoopIo(),
      [&]() -> boost::asio::awaitable<void> {
        got = co_await OffLoop([loop] { return std::this_thread::get_id() != loop ? 42 : -1; });
        resumedOnLoop = std::this_thread::get_id() == loop;
      },
      boost::asio::detached);
  for (int i = 0; i < 10 && got == 0; ++i) LoopWait(500);
  EXPECT_EQ(got, 42);
  EXPECT_TRUE(resumedOnLoop);
}

}  // namespace
