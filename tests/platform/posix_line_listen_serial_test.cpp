// The lines the driver opens itself: a TCP address that waits for one caller at
// initialisation, a connection out to a port the board opened, and a serial device (a
// pseudo-terminal here) set through termios; every terminal line gets its modes back.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pty.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/platform/line_peer.h"

namespace {

using namespace line_test;

class LineOpenTest : public ::testing::Test {
 protected:
  void TearDown() override {
    LineDriverUnload();
    unsetenv("FOSSIL");
  }
};

// A port on 127.0.0.1 that nothing listens on right now.
int FreePort() {
  int port = 0;
  close(BindLoopback(port));
  return port;
}

// Dials until the driver listens: a few seconds at most; -1 when it never did.
int DialWhenListening(int port) {
  int fd = -1;
  for (int tries = 0; tries < 1000 && fd < 0; ++tries) {
    fd = ConnectTo(port);
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return fd;
}

// A socket listening on 127.0.0.1 at a port of the system's choice, as a board opens one.
int ListenOnLoopback(int& port) {
  const int fd = BindLoopback(port);
  EXPECT_EQ(listen(fd, 1), 0);
  return fd;
}

TEST_F(LineOpenTest, ListenWaitsForOneCallerAndSpeaksTelnet) {
  const int port = FreePort();
  LoadLine("listen:127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(LineNamed(), -1);
  ASSERT_EQ(ConnectTo(port), -1) << "nothing listens before 04h";

  int caller = -1;
  std::thread dialer([&] { caller = DialWhenListening(port); });
  const Registers init = Fossil(0x04);
  dialer.join();
  ASSERT_GE(caller, 0);
  EXPECT_EQ(init.ax, 0x1954);
  EXPECT_GE(LineNamed(), 0);
  EXPECT_EQ(ConnectTo(port), -1) << "the listening socket is closed after the caller";

  Put(caller, "hi\r\n");
  EXPECT_EQ(Fossil(0x02).al(), 'h');
  EXPECT_EQ(Fossil(0x02).al(), 'i');
  EXPECT_EQ(Fossil(0x02).al(), '\r');
  EXPECT_EQ(Status(), 0x6088);
  SendBlock("ok\xff");
  LineDriverFlush();
  EXPECT_EQ(ReadExactly(caller, 10), "\xff\xfb\x01\xff\xfb\x03ok\xff\xff") << "the offer with the first output";

  close(caller);
  // 02h waits until the hang-up arrives and then meets the modem's text.
  EXPECT_EQ(Fossil(0x02).al(), '\r');
  EXPECT_EQ(Status() & 0x80, 0);
}

// A port scanner's connect and close, or a reset, is no caller: the listener goes on
// and serves the real one.
TEST_F(LineOpenTest, ListenPassesOverConnectionsThatCloseAtOnce) {
  const int port = FreePort();
  LoadLine("listen:127.0.0.1:" + std::to_string(port));
  int caller = -1;
  std::thread dialer([&] {
    close(DialWhenListening(port));
    const int resetter = ConnectTo(port);
    const linger reset{1, 0};
    setsockopt(resetter, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(resetter);
    // The listener may still be busy with the two above; it keeps its port meanwhile.
    caller = DialWhenListening(port);
  });
  const Registers init = Fossil(0x04);
  dialer.join();
  ASSERT_GE(caller, 0);
  EXPECT_EQ(init.ax, 0x1954);
  SendBlock("s");
  LineDriverFlush();
  EXPECT_EQ(ReadExactly(caller, 7), "\xff\xfb\x01\xff\xfb\x03s");
  Put(caller, "x");
  EXPECT_EQ(Fossil(0x02).al(), 'x');
  close(caller);
}

// The board listens; the door connects out and serves that connection, raw unless the
// setting asks for telnet.
TEST_F(LineOpenTest, ConnectServesThePortTheBoardOpened) {
  for (const char* option : {"", ",telnet"}) {
    SCOPED_TRACE(option);
    int port = 0;
    const int board = ListenOnLoopback(port);
    LoadLine("connect:127.0.0.1:" + std::to_string(port) + option);
    EXPECT_EQ(LineNamed(), -1) << "nothing is opened before 04h";
    EXPECT_EQ(Fossil(0x04).ax, 0x1954);
    const int door = accept(board, nullptr, nullptr);
    ASSERT_GE(door, 0);
    MakeNonBlocking(door);
    SendBlock("hi\xff");
    LineDriverFlush();
    const bool telnet = option[0] != '\0';
    EXPECT_EQ(ReadExactly(door, telnet ? 10 : 3),
              telnet ? "\xff\xfb\x01\xff\xfb\x03hi\xff\xff" : "hi\xff");
    Put(door, "ok\r\n");
    EXPECT_EQ(ReceiveAll(), telnet ? "ok\r" : "ok\r\n");
    close(door);
    close(board);
  }
  // Nothing listens on a port just freed: no driver, and the door says why.
  LoadLine("connect:127.0.0.1:" + std::to_string(FreePort()));
  EXPECT_NE(Fossil(0x04).ax, 0x1954);
  EXPECT_EQ(Status(), 0);
}

struct Pty {
  int master = -1;
  int slave = -1;  // kept open to read the line's settings
  std::string name;
};

Pty OpenPty() {
  Pty pty;
  char name[256] = {};
  EXPECT_EQ(openpty(&pty.master, &pty.slave, name, nullptr, nullptr), 0);
  pty.name = name;
  MakeNonBlocking(pty.master);
  return pty;
}

TEST_F(LineOpenTest, SerialSetsSpeedAndFormatAndLeavesFlowControl) {
  Pty pty = OpenPty();
  termios before{};
  tcgetattr(pty.slave, &before);
  before.c_iflag |= IXON | IXOFF;
  tcsetattr(pty.slave, TCSANOW, &before);

  LoadLine("serial:" + pty.name);
  EXPECT_EQ(LineNamed(), -1) << "nothing is opened before 04h";
  EXPECT_EQ(Fossil(0x04).ax, 0x1954);
  struct Case {
    std::uint8_t parameter;
    speed_t speed;
  };
  for (const Case& c : {Case{0xE3, B9600}, Case{0x03, B19200}, Case{0x23, B38400}}) {
    SCOPED_TRACE(c.parameter);
    Fossil(0x00, c.parameter);
    termios mode{};
    ASSERT_EQ(tcgetattr(pty.slave, &mode), 0);
    EXPECT_EQ(cfgetospeed(&mode), c.speed);
    EXPECT_EQ(cfgetispeed(&mode), c.speed);
    EXPECT_EQ(mode.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
    EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(mode.c_iflag & ICRNL, 0u);
    EXPECT_EQ(mode.c_oflag & OPOST, 0u);
    EXPECT_EQ(mode.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
  }
  close(pty.master);
  close(pty.slave);
}

TEST_F(LineOpenTest, SerialWithoutModemLinesKeepsItsCarrierUntilHangUp) {
  Pty pty = OpenPty();
  LoadLine("serial:" + pty.name);
  Fossil(0x04);
  Fossil(0x00, 0x23);
  EXPECT_EQ(Status(), 0x6088);
  Put(pty.master, "at\r\xff");
  EXPECT_EQ(ReceiveAll(), "at\r\xff");
  SendBlock("CONNECT\r\n\xff");
  LineDriverFlush();
  EXPECT_EQ(ReadExactly(pty.master, 10), "CONNECT\r\n\xff");

  close(pty.master);
  TakeLineInput();
  EXPECT_EQ(Status(), 0x6108);
  EXPECT_EQ(ReceiveAll(), "\r\nNO CARRIER\r\n");
  close(pty.slave);
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b) &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// A serial device and a terminal handed over as the line (raw:FD, telnet:FD) are raw
// while the line is up and get the modes they had back at the end.
TEST_F(LineOpenTest, TerminalLinesAreRawAndGetTheirModesBack) {
  for (const char* kind : {"serial", "raw", "telnet"}) {
    SCOPED_TRACE(kind);
    Pty pty = OpenPty();
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    ASSERT_NE(before.c_lflag & ECHO, 0u) << "a new terminal is cooked";
    const std::string address = std::string(kind) == "serial" ? pty.name : std::to_string(pty.slave);
    LoadLine(std::string(kind) + ":" + address);
    ASSERT_EQ(Fossil(0x04).ax, 0x1954);
    Fossil(0x00, 0xE3);
    termios during{};
    ASSERT_EQ(tcgetattr(pty.slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(during.c_iflag & ICRNL, 0u);
    EXPECT_EQ(during.c_oflag & OPOST, 0u);
    Put(pty.master, "a\r\x03");
    EXPECT_EQ(ReceiveAll(), "a\r\x03");
    LineDriverRestore();
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_TRUE(SameModes(before, after));
    LineDriverUnload();
    if (std::string(kind) != "serial") close(pty.slave);
    close(pty.master);
    if (std::string(kind) == "serial") close(pty.slave);
  }
}

TEST_F(LineOpenTest, ADeviceThatWillNotOpenIsNoDriver) {
  LoadLine("serial:/nonexistent/ttyS9");
  EXPECT_EQ(Fossil(0x04).ax, 0x0400);
  EXPECT_EQ(Status(), 0);
  LoadLine("telnet:987");  // not an open descriptor
  EXPECT_EQ(Fossil(0x04).ax, 0x0400);
}

}  // namespace
