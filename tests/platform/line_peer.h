#pragma once
// Helpers for the line driver's tests: the driver loaded from a FOSSIL text, int 14h
// calls, and the far end of the line played by the test (a socket pair, a pipe or a
// pseudo-terminal master).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/posix/core/event_loop.h"
#include "platform/posix/line/line_driver.h"

namespace line_test {

// Loads the line driver afresh with FOSSIL set to `setting`.
inline void LoadLine(const std::string& setting) {
  LineDriverUnload();
  setenv("FOSSIL", setting.c_str(), 1);
  LineDriverLoad();
}

// One int 14h call with AH = `function`, AL = `al`, DX = `port`.
inline Registers Fossil(std::uint8_t function, std::uint8_t al = 0, std::uint16_t port = 0) {
  Registers regs;
  regs.SetAh(function);
  regs.SetAl(al);
  regs.dx = port;
  LineDriverInterrupt(regs);
  return regs;
}

// FOSSIL function 03h's answer: the line's status in AH, the modem's in AL.
inline std::uint16_t Status(std::uint16_t port = 0) { return Fossil(0x03, 0, port).ax; }

// FOSSIL function 19h: hands `bytes` to the driver as one block.
inline void SendBlock(std::string_view bytes) {
  Registers regs;
  regs.SetAh(0x19);
  regs.cx = static_cast<std::uint16_t>(bytes.size());
  regs.esdi = bytes.data();
  LineDriverInterrupt(regs);
  EXPECT_EQ(regs.ax, bytes.size());
}

// What the line has now taken in, as the event loop does while the door waits: a
// moment's wait (EventWait with a deadline) while the line reports input and is read.
inline void TakeLineInput() {
  for (int pass = 0; pass < 1000; ++pass) {
    const EventSource& line = EventSourceAt(kEventLine);
    pollfd ready{line.fd, POLLIN, 0};
    if (line.fd < 0 || !line.input || line.paused || poll(&ready, 1, 0) <= 0) return;
    EventWait(EventNowMs() + 1);
  }
}

// The line's descriptor as the event loop's line slot names it, and the one it waits
// on for input (-1 when it waits on none: no line up, or hung up).
inline int LineNamed() { return EventSourceAt(kEventLine).fd; }
inline int LineWaitedOn() { return EventSourceAt(kEventLine).input ? EventSourceAt(kEventLine).fd : -1; }

// True when 03h says a data byte is waiting.
inline bool DataWaiting() { return (Status() & 0x100) != 0; }

// Everything the door can take now: what the line has is taken in (as the event loop
// does when the line is readable), then 02h while 03h says data is waiting.
inline std::string ReceiveAll() {
  TakeLineInput();
  std::string got;
  while (Status() & 0x100) got += static_cast<char>(Fossil(0x02).al());
  return got;
}

// Everything the far end has now, without waiting (the peer end is non-blocking).
inline std::string Drain(int fd) {
  std::string got;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
  return got;
}

// Exactly `count` bytes from the far end, waiting for them (a failure after 10 s).
inline std::string ReadExactly(int fd, std::size_t count) {
  std::string got;
  while (got.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - got.size()));
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// Writes `bytes` to `fd` in one write; a short write fails the test.
inline void Put(int fd, std::string_view bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Writes all of `bytes` to the far end (non-blocking), waiting for room as needed.
inline void PutAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 10000) <= 0) return;
  }
}

// Sets O_NONBLOCK on `fd`.
inline void MakeNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A connected pair: the driver's end (handed over by descriptor) and the caller's.
class LinePairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEvents();
    MakePair(SOCK_STREAM);
  }
  void TearDown() override {
    // The driver closes its end when it brought the line up; closing it again here
    // only fails, as nothing opens a descriptor in between.
    LineDriverUnload();
    unsetenv("FOSSIL");
    if (driver_ >= 0) close(driver_);
    if (peer_ >= 0) close(peer_);
  }
  void MakePair(int type) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, type, 0, fds), 0);
    driver_ = fds[0];
    peer_ = fds[1];
    MakeNonBlocking(peer_);
  }
  // A fresh line for the next case of a table: the driver unloaded, a new pair.
  void Renew(int type = SOCK_STREAM) {
    LineDriverUnload();
    close(driver_);
    close(peer_);
    MakePair(type);
  }
  std::string Setting(std::string_view kind, std::string_view options = "") const {
    return std::string(kind) + ":" + std::to_string(driver_) + std::string(options);
  }
  // The caller hangs up.
  void ClosePeer() {
    close(peer_);
    peer_ = -1;
  }

  int driver_ = -1;
  int peer_ = -1;
};

// A TCP socket bound to 127.0.0.1 at a port of the system's choice, given in `port`.
inline int BindLoopback(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// A connection to 127.0.0.1 at `port`, -1 when nothing listens there.
inline int ConnectTo(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  close(fd);
  return -1;
}

}  // namespace line_test
