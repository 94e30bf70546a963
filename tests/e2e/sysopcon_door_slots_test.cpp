// Which doors the console keeps and how it names them: a peer that connects and never
// greets holds no door's place, however many come and however often they are renewed;
// two doors that say one node are both shown with it, and the alert link of each opens
// exactly that door in a browser.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "sysopcon/doors.h"
#include "tests/e2e/sysopcon_web_fixture.h"

namespace e2e {
namespace {

// The number and node columns of the console's row `row`.
std::string RowStart(ConsoleRig& rig, int row) { return (rig.Console().Shown().Row(row) + std::string(10, ' ')).substr(1, 9); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `count` connections to the console's socket that say nothing.
std::vector<int> SilentPeers(ConsoleRig& rig, int count) {
  std::vector<int> peers;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, rig.SocketPath().c_str(), sizeof address.sun_path - 1);
  for (int i = 0; i < count; ++i) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << i;
    peers.push_back(fd);
  }
  return peers;
}

TEST(SysopConsoleDoors, PeersThatNeverGreetKeepNoDoorOff) {
  ConsoleRig rig;
  rig.StartConsole();
  std::vector<int> silent = SilentPeers(rig, kDoorsMax);
  rig.WaitFor([] { return false; }, std::chrono::milliseconds(300));
  DoorRun& door = rig.StartDoor({"DOOR_NODE=5"});
  ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees(kCallerName); })) << rig.Dump();
  // Renewed, as a flood renews them before they are closed for not greeting.
  for (const int fd : silent) close(fd);
  silent = SilentPeers(rig, kDoorsMax);
  DoorRun& second = rig.StartDoor({"DOOR_NODE=6"});
  ASSERT_TRUE(rig.WaitFor([&] { return RowStart(rig, 5) == "6  6     "; })) << rig.Dump();
  EXPECT_EQ(RowStart(rig, 4), "5  5     ") << "only doors are rows";
  EXPECT_EQ(rig.Console().Output().find("schon " + std::to_string(kDoorsMax)), std::string::npos) << rig.Dump();
  for (DoorRun* run : {&door, &second}) {
    EXPECT_EQ(run->Terminal().Output().find("no local console"), std::string::npos) << run->Terminal().Output();
    run->Remote().Send("\x1b");
    EXPECT_EQ(run->Process().Wait(kTimeout), 0) << rig.Dump();
  }
  for (const int fd : silent) close(fd);
}

// A WebSocket of a logged-in browser, as the page speaks it: masked text frames out,
// the console's frames read as bytes.
class PageSocket {
 public:
  PageSocket(int port, const std::string& cookie) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string request = "GET /console HTTP/1.1\r\nHost: " + host +
                                "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: http://" + host +
                                "\r\nCookie: " + cookie + "\r\n\r\n";
    send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
  }
  ~PageSocket() { close(fd_); }
  // Sends one message (under 126 bytes), masked with a zero key.
  void Send(const std::string& message) {
    std::string frame = "\x81";
    frame += static_cast<char>(0x80 | message.size());
    frame += std::string(4, '\0') + message;
    send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL);
  }
  // Everything the console sent so far.
  const std::string& Got() {
    char buffer[8192];
    ssize_t n;
    while ((n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) got_.append(buffer, static_cast<std::size_t>(n));
    return got_;
  }

 private:
  int fd_ = -1;
  std::string got_;
};

TEST(SysopConsoleDoors, TwoDoorsOfOneNodeAreBothShownAndEachAlertLinkOpensItsOwn) {
  ConsoleRig rig;
  const std::string dir = rig.SocketDir();
  SetPassphrase(dir + "/passphrase", kPassphrase);
  const std::string urls = dir + "/urls";
  const std::string alert = dir + "/alert.sh";
  std::ofstream(alert) << "#!/bin/sh\n[ \"$1\" = page ] && echo \"$SYSOPCON_URL\" >> " << urls << "\nexit 0\n";
  std::filesystem::permissions(alert, std::filesystem::perms::owner_all);
  const int port = FreePort();
  rig.StartConsole({"--web", "127.0.0.1:" + std::to_string(port), "--web-passphrase", dir + "/passphrase", "--alert",
                    alert});
  DoorRun& first = rig.StartDoor({"DOOR_NODE=7"});
  ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees(kCallerName); })) << rig.Dump();
  DoorRun& second = rig.StartDoor({"DOOR_NODE=7"});
  PageTheConsole(rig, first, "Erster");
  ASSERT_TRUE(rig.WaitFor([&] { return ReadAll(urls).find('\n') != std::string::npos; })) << rig.Dump();
  PageTheConsole(rig, second, "Zweiter");
  ASSERT_TRUE(rig.WaitFor([&] {
    const std::string all = ReadAll(urls);
    return std::count(all.begin(), all.end(), '\n') == 2;
  }))
      << rig.Dump();
  // Both rows say node 7; the second has the lowest free number.
  ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees("Zweiter"); })) << rig.Dump();
  EXPECT_EQ(RowStart(rig, 4), "7  7     ") << rig.Dump();
  EXPECT_EQ(RowStart(rig, 5), "1  7     ") << rig.Dump();

  std::istringstream lines(ReadAll(urls));
  std::string firstUrl, secondUrl;
  std::getline(lines, firstUrl);
  std::getline(lines, secondUrl);
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/?door=";
  EXPECT_EQ(firstUrl, base + "1-" + std::to_string(first.Process().Pid()));
  EXPECT_EQ(secondUrl, base + "2-" + std::to_string(second.Process().Pid()));

  // The second link, opened and taken in a browser, answers the second door only.
  const std::string cookie = SessionCookie(Curl(dir, {"-d", "passphrase=" + std::string(kPassphrase),
                                                      "http://127.0.0.1:" + std::to_string(port) + "/"}));
  ASSERT_FALSE(cookie.empty());
  PageSocket page(port, cookie);
  ASSERT_TRUE(rig.WaitFor([&] { return page.Got().find("\"view\":\"overview\"") != std::string::npos; })) << page.Got();
  page.Send("Copen " + secondUrl.substr(base.size()));
  page.Send("Ctake");
  ASSERT_TRUE(rig.WaitFor([&] { return page.Got().find("\"mine\":true") != std::string::npos; })) << page.Got();
  page.Send("Kj");
  ASSERT_TRUE(rig.WaitFor([&] { return second.CallerSees("HANS MEIER"); })) << rig.Dump();
  EXPECT_FALSE(first.CallerSees("HANS MEIER")) << "the first door still waits";
  second.Remote().Send("\x1b");
  EXPECT_EQ(second.Process().Wait(kTimeout), 0) << rig.Dump();
  first.Remote().HangUp();
  EXPECT_GE(first.Process().Wait(kTimeout), 0) << rig.Dump();
}

}  // namespace
}  // namespace e2e
