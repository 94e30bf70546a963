// The door's end of a sysop console socket (DOOR_CONSOLE=unix:PATH): the greetings,
// the local output and the events leave in frames, the console's key frames arrive as
// PC keys without decoding, a console of another protocol is refused, one that breaks
// the frames or goes away leaves the door headless without SIGPIPE, and the user check.

#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "console_link/console_frame.h"
#include "platform/platform.h"
#include "platform/posix/core/event_loop.h"
#include "platform/posix/terminal/console_socket.h"
#include "platform/posix/terminal/terminal.h"
#include "tests/platform/posix_system_call_faults.h"
#include "tests/support/fixtures.h"
#include "tests/support/pty_process.h"

namespace {

class ConsoleSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.Path() + "/sysop.sock";
    listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 2), 0);
    setenv("DOOR_CONSOLE", ("unix:" + path).c_str(), 1);
    setenv("DOOR_NODE", "3", 1);
    unsetenv("DOOR_CONSOLE_ALLOW");
    setenv("LANG", "C.UTF-8", 1);
  }
  void TearDown() override {
    TerminalRestore();
    unsetenv("DOOR_CONSOLE");
    unsetenv("DOOR_NODE");
    if (console >= 0) close(console);
    close(listener);
  }
  // Starts the terminal while the console's side takes the connection, reads the door's
  // greeting into `greeting` and answers with `answer`.
  void Attach(const std::string& answer = ConsoleHello()) {
    std::thread side([&] {
      console = accept(listener, nullptr, nullptr);
      if (console < 0) return;
      greeting = ReadConsole(DoorHello().size());
      if (!answer.empty()) {
        ASSERT_EQ(write(console, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
      }
    });
    TerminalStart();
    side.join();
    ASSERT_GE(console, 0);
  }
  // Reads from the console's end until `count` bytes have come (or 5 s have passed).
  std::string ReadConsole(std::size_t count) {
    std::string got;
    while (got.size() < count) {
      pollfd ready{console, POLLIN, 0};
      if (poll(&ready, 1, 5000) <= 0) break;
      char buffer[256];
      const ssize_t n = read(console, buffer, std::min(sizeof buffer, count - got.size()));
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  static std::string Frame(char type, std::string_view payload) {
    std::string frame;
    FrameAppend(frame, type, payload);
    return frame;
  }
  ScratchDir dir;
  std::string path;
  int listener = -1;
  int console = -1;
  std::string greeting;
};

TEST_F(ConsoleSocket, TheDoorGreetsThenSendsItsOutputAndEventsInFrames) {
  Attach();
  EXPECT_EQ(fixture::Printable(greeting), fixture::Printable(DoorHello()));
  const std::string door = Frame(kFrameEvent, "door\x1f" + std::to_string(getpid()) + "\x1f" "3");
  EXPECT_EQ(fixture::Printable(ReadConsole(door.size())), fixture::Printable(door));

  const std::string screen = "\x1b[2J\x1b[0;2;37;40mGr\x81\xe1" "e\xb0\r\n";
  ASSERT_EQ(ConsoleWrite(screen.data(), static_cast<int>(screen.size())), kDosOk);
  SoundOn(800);  // no speaker of its own: the bell goes to the console
  SoundOff();
  EXPECT_TRUE(ConsoleReportsWanted());
  // An event goes after the screen bytes gathered before it.
  ConsoleReport("page", "Frage zum \x1b]0;x\x07Upload", "30");
  const std::string want =
      Frame(kFrameOutput, screen + "\a") + Frame(kFrameEvent, "page\x1f" "Frage zum \x1b]0;x\x07Upload\x1f" "30");
  EXPECT_EQ(fixture::Printable(ReadConsole(want.size())), fixture::Printable(want));
}

// The chat's text goes with the output in chat frames, a frame per side as long as it
// has not left; a console that chose today's older version gets no chat frame at all.
TEST_F(ConsoleSocket, TheChatTextGoesOnlyToAConsoleThatChoseItsVersion) {
  for (const int version : {kLinkChatVersion, kLinkOldest}) {
    SCOPED_TRACE("console of version " + std::to_string(version));
    Attach(ConsoleHello(version));
    const std::string door = Frame(kFrameEvent, "door\x1f" + std::to_string(getpid()) + "\x1f" "3");
    ASSERT_EQ(ReadConsole(door.size()), door);
    EXPECT_EQ(ConsoleSocketTellsChat(), version >= kLinkChatVersion);
    ConsoleReportChat(true, {});
    ConsoleWrite("H", 1);
    ConsoleReportChat(true, "H");
    ConsoleReportChat(true, "\x84");
    ConsoleReportChat(false, "\r");
    ConsoleReportChat(true, "\b");
    ConsoleReport("chat-ended");
    std::string want;
    if (version >= kLinkChatVersion) {
      want = Frame(kFrameChat, "S") + Frame(kFrameOutput, "H") + Frame(kFrameChat, "SH\x84") + Frame(kFrameChat, "U\r") +
             Frame(kFrameChat, "S\b");
    } else {
      want = Frame(kFrameOutput, "H");
    }
    want += Frame(kFrameEvent, "chat-ended\x1f\x1f");
    EXPECT_EQ(fixture::Printable(ReadConsole(want.size())), fixture::Printable(want));
    TerminalRestore();
    close(console);
    console = -1;
  }
}

TEST_F(ConsoleSocket, KeysComeInFramesHoweverTheyAreCut) {
  // The first keys come right behind the console's greeting.
  Attach(ConsoleHello() + Frame(kFrameKeys, std::string("\0H", 2)));
  const std::string more = Frame(kFrameKeys, "\x84\x1b") + Frame(kFrameKeys, "q");
  ASSERT_EQ(write(console, more.data(), 3), 3);
  ASSERT_EQ(write(console, more.data() + 3, more.size() - 3), static_cast<ssize_t>(more.size() - 3));
  const std::string keys("\0H\x84\x1b" "q", 5);
  std::string got;
  for (std::size_t i = 0; i < keys.size(); ++i) got.push_back(static_cast<char>(ConsoleReadKey()));
  EXPECT_EQ(fixture::Printable(got), fixture::Printable(keys));
  EXPECT_FALSE(ConsoleKeyPressed());
}

TEST_F(ConsoleSocket, ABrokenFrameFromTheConsoleLeavesTheDoorHeadless) {
  Attach();
  ASSERT_EQ(write(console, "K00zz", 5), 5);
  // Past the spacing of status questions after the greeting's wait: the question asks
  // the kernel.
  std::this_thread::sleep_for(std::chrono::milliseconds(kEventAskSpacingMs + 1));
  EXPECT_FALSE(ConsoleKeyPressed());
  EXPECT_EQ(TerminalWaitFd(), -1);
  EXPECT_FALSE(ConsoleReportsWanted());
}

TEST_F(ConsoleSocket, AConsoleOfAnotherProtocolIsRefused) {
  struct Case {
    const char* name;
    std::string answer;
    std::string why;
  };
  const Case cases[] = {
      {"a newer version", Frame(kFrameHello, "sysopcon-Protokoll 4"), "console speaks protocol 4, the door 2 to 3"},
      {"a version before the oldest", Frame(kFrameHello, "sysopcon-Protokoll 1"), "console speaks protocol 1, the door 2 to 3"},
      {"an older console, keys only", "j", "console speaks no console protocol"},
      {"a console that never greets", "", "console stopped (no greeting within 3 s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::thread side([&] {
      const int fd = accept(listener, nullptr, nullptr);
      if (fd < 0) return;
      if (!c.answer.empty()) {
        ASSERT_EQ(write(fd, c.answer.data(), c.answer.size()), static_cast<ssize_t>(c.answer.size()));
      }
      // The door gives up and closes: its end shows here.
      pollfd ready{fd, POLLIN, 0};
      char buffer[512];
      while (poll(&ready, 1, 10000) > 0 && read(fd, buffer, sizeof buffer) > 0) {
      }
      close(fd);
    });
    std::string why;
    EXPECT_EQ(ConsoleSocketAttach(path, "", why), -1);
    side.join();
    EXPECT_EQ(why, c.why);
  }
}

// A console whose queue of new doors is full for a moment (a flood of connects, a
// console busy elsewhere) takes the door when it gets to it within the greeting time;
// one whose queue stays full is reported busy.
TEST_F(ConsoleSocket, AFullQueueIsWaitedOutWithinTheGreetingTime) {
  // A backlog of none: one connection that waits fills the queue.
  ASSERT_EQ(listen(listener, 0), 0);
  const auto Filler = [&] {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  };
  int filler = Filler();
  std::thread side([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    close(accept(listener, nullptr, nullptr));  // the filler
    console = accept(listener, nullptr, nullptr);
    if (console < 0) return;
    greeting = ReadConsole(DoorHello().size());
    const std::string answer = ConsoleHello();
    ASSERT_EQ(write(console, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
  });
  std::string why;
  const int fd = ConsoleSocketAttach(path, "", why);
  side.join();
  EXPECT_GE(fd, 0) << why;
  EXPECT_EQ(fixture::Printable(greeting), fixture::Printable(DoorHello()));
  if (fd >= 0) close(fd);
  close(filler);

  filler = Filler();
  EXPECT_EQ(ConsoleSocketAttach(path, "", why), -1);
  EXPECT_EQ(why, "console busy (its queue of new doors stayed full for 3 s)");
  close(filler);
}

TEST_F(ConsoleSocket, AConsoleThatGoesAwayLeavesTheDoorHeadless) {
  Attach();
  ReadConsole(Frame(kFrameEvent, "door\x1f" + std::to_string(getpid()) + "\x1f" "3").size());
  ASSERT_EQ(ConsoleWrite("vorher", 6), kDosOk);
  Delay(0);
  EXPECT_EQ(ReadConsole(11), Frame(kFrameOutput, "vorher"));
  close(console);
  console = -1;
  // SIGPIPE is not ignored in this test program: a write that raised it would end it.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(ConsoleWrite("danach", 6), kDosOk);
    ConsoleReport("answered");
    Delay(0);
  }
  EXPECT_FALSE(ConsoleKeyPressed());
  EXPECT_EQ(TerminalWaitFd(), -1);
}

TEST_F(ConsoleSocket, NoConsoleListeningMeansNoLocalConsole) {
  close(listener);
  listener = socket(AF_UNIX, SOCK_STREAM, 0);
  unlink(path.c_str());
  TerminalStart();
  EXPECT_EQ(TerminalWaitFd(), -1);
  EXPECT_EQ(ConsoleWrite("x", 1), kDosOk);
  EXPECT_FALSE(ConsoleKeyPressed());
  EXPECT_FALSE(ConsoleReportsWanted());
  std::string why;
  EXPECT_EQ(ConsoleSocketAttach(path, "", why), -1);
  EXPECT_EQ(why, "No such file or directory");
  EXPECT_EQ(ConsoleSocketAttach(std::string(200, 'a'), "", why), -1);
  EXPECT_EQ(why, "socket path too long");
}

// A socket that cannot be made, a connect or a send of the greeting that fails: the
// door says why and runs without a local console, with no descriptor left open; a
// failing receive after the greeting leaves it headless the same way.
TEST_F(ConsoleSocket, AFailingSocketCallLeavesTheDoorHeadlessAndNothingOpen) {
  using syscall_fault::Call;
  struct Case {
    Call call;
    int error;
    std::string why;
  };
  const Case cases[] = {
      {Call::Socket, EMFILE, std::strerror(EMFILE)},
      {Call::Connect, EACCES, std::strerror(EACCES)},
      {Call::Send, EPIPE, "console closed the connection (an older or newer protocol, or a refusal)"},
  };
  const auto OpenDescriptors = [] {
    int count = 0;
    if (DIR* listing = opendir("/proc/self/fd")) {
      while (readdir(listing) != nullptr) ++count;
      closedir(listing);
    }
    return count;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::thread side([&] {
      const int fd = accept(listener, nullptr, nullptr);
      if (fd >= 0) close(fd);
    });
    const int before = OpenDescriptors();
    std::string why;
    syscall_fault::FailNth(1, c.error, true, {c.call});
    const int fd = ConsoleSocketAttach(path, "", why);
    const bool failed = syscall_fault::Failed();
    syscall_fault::Off();
    // The console's side ends its wait for a door that never came.
    if (c.call != Call::Send) {
      const int nudge = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strcpy(address.sun_path, path.c_str());
      connect(nudge, reinterpret_cast<sockaddr*>(&address), sizeof address);
      side.join();
      close(nudge);
    } else {
      side.join();
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(OpenDescriptors(), before);
  }
  // After the greeting: a receive that fails is the console's end.
  Attach();
  syscall_fault::FailNth(1, EIO, true, {Call::Recv});
  ASSERT_EQ(write(console, "K0001x", 6), 6);
  std::this_thread::sleep_for(std::chrono::milliseconds(kEventAskSpacingMs + 1));
  EXPECT_FALSE(ConsoleKeyPressed());
  const bool failed = syscall_fault::Failed();
  syscall_fault::Off();
  EXPECT_TRUE(failed);
  EXPECT_EQ(TerminalWaitFd(), -1);
  EXPECT_FALSE(ConsoleReportsWanted());
}

TEST(ConsoleSocketUser, OwnUserOrOneNamedInTheList) {
  const passwd* root = getpwuid(0);
  ASSERT_NE(root, nullptr);
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  const uid_t rootUid = 0;
  const uid_t nobodyUid = nobody->pw_uid;
  const std::string rootName = root->pw_name;
  struct Case {
    const char* name;
    uid_t peer;
    uid_t own;
    std::string allow;
    bool want;
  };
  const Case cases[] = {
      {"our own user", nobodyUid, nobodyUid, "", true},
      {"another user, no list", rootUid, nobodyUid, "", false},
      {"named alone", rootUid, nobodyUid, rootName, true},
      {"named among others, with blanks", rootUid, nobodyUid, "daemon, " + rootName + " ,bin", true},
      {"only a longer name", rootUid, nobodyUid, rootName + "x", false},
      {"its number is not its name", rootUid, nobodyUid, "0", false},
      {"a user without a name", 4000000000u, nobodyUid, "4000000000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConsoleSocketUserAllowed(c.peer, c.own, c.allow), c.want);
  }
}

}  // namespace
