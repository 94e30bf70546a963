// How the web front's connections end, seen from outside: a peer that closes or
// resets, and a request answered, are no failure and leave no line; a request past the
// parser's limits is a failure, said in the log and on the console's note line, and a
// flood of them gives at most a line a second, the rest counted. Out of descriptors the
// connections wait without the console spinning. At the end each open WebSocket gets a
// close frame, also when a signal ends the console.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/sysopcon_web_fixture.h"

namespace e2e {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Lines(const std::string& text, std::string_view part) {
  int count = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++count;
  return count;
}

int ConnectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The opcodes of the server's WebSocket frames in `bytes` (unmasked, as a server sends).
std::vector<int> Opcodes(std::string_view bytes) {
  std::vector<int> opcodes;
  while (bytes.size() >= 2) {
    const auto length7 = static_cast<unsigned char>(bytes[1]) & 0x7F;
    std::size_t header = 2;
    std::size_t length = length7;
    if (length7 == 126 && bytes.size() >= 4) {
      header = 4;
      length = (static_cast<std::size_t>(static_cast<unsigned char>(bytes[2])) << 8) | static_cast<unsigned char>(bytes[3]);
    } else if (length7 == 127) {
      break;
    }
    if (bytes.size() < header + length) break;
    opcodes.push_back(static_cast<unsigned char>(bytes[0]) & 0x0F);
    bytes.remove_prefix(header + length);
  }
  return opcodes;
}

// Connects to the web front, sends `bytes`, and closes (with a reset when `reset`).
void Visit(int port, const std::string& bytes, bool reset = false) {
  const int fd = ConnectTo(port);
  ASSERT_GE(fd, 0);
  if (!bytes.empty()) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  if (reset) {
    const struct linger now = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  } else if (!bytes.empty()) {
    // The answer comes before the close.
    char answer[4096];
    shutdown(fd, SHUT_WR);
    while (read(fd, answer, sizeof answer) > 0) {
    }
  }
  close(fd);
}

TEST(SysopConsoleWeb, ExpectedEndsLeaveNoLineAndFailuresAreLoggedBounded) {
  ConsoleRig rig;
  const std::string dir = rig.SocketDir();
  const std::string hash = dir + "/passphrase";
  SetPassphrase(hash, kPassphrase);
  const int port = FreePort();
  const std::string log = dir + "/web.log";
  rig.StartConsole({"--web", "127.0.0.1:" + std::to_string(port), "--web-passphrase", hash, "--web-log", log});
  EXPECT_TRUE(rig.ConsoleSees("im Web: http://127.0.0.1:" + std::to_string(port) + "/")) << rig.Dump();

  // A tab that closes, a peer's reset, a request answered: no failure.
  Visit(port, "");
  Visit(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1", true);
  Visit(port, "GET /app.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(Curl(dir, {"http://127.0.0.1:" + std::to_string(port) + "/"}).status, 200);
  rig.WaitFor([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(Lines(ReadAll(log), "gescheitert"), 0) << ReadAll(log);

  // Headers past the parser's limit: a failure, in the log and on the note line.
  const std::string tooLong = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " + std::string(9000, 'x') + "\r\n\r\n";
  Visit(port, tooLong);
  ASSERT_TRUE(rig.WaitFor([&] { return Lines(ReadAll(log), "gescheitert") == 1; })) << ReadAll(log);
  EXPECT_NE(ReadAll(log).find("Verbindung von 127.0.0.1 gescheitert: "), std::string::npos) << ReadAll(log);
  ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees("Web: Verbindung von 127.0.0.1 gescheitert"); }))
      << rig.Dump();

  // Many within a second: held back, then counted in the next line.
  for (int i = 0; i < 20; ++i) Visit(port, tooLong);
  rig.WaitFor([] { return false; }, std::chrono::milliseconds(1100));
  Visit(port, tooLong);
  ASSERT_TRUE(rig.WaitFor([&] { return ReadAll(log).find("weitere davor") != std::string::npos; })) << ReadAll(log);
  EXPECT_LE(Lines(ReadAll(log), "gescheitert"), 3) << ReadAll(log);
}

// The CPU time that process `pid` has used, in seconds.
double CpuSeconds(pid_t pid) {
  const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  std::size_t at = stat.rfind(')');
  // After the name: the state (field 3), then fields 4 to 13; user and system time are
  // fields 14 and 15, in clock ticks.
  for (int field = 2; field < 14 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
  if (at == std::string::npos) return -1;
  char* end = nullptr;
  const double user = std::strtod(stat.c_str() + at + 1, &end);
  const double system = std::strtod(end, nullptr);
  return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST(SysopConsoleWeb, OutOfDescriptorsTheConnectionsWaitWithoutSpinning) {
  ConsoleRig rig;
  const std::string dir = rig.SocketDir();
  const std::string hash = dir + "/passphrase";
  SetPassphrase(hash, kPassphrase);
  const int port = FreePort();
  const std::string log = dir + "/web.log";
  rig.StartConsole({"--web", "127.0.0.1:" + std::to_string(port), "--web-passphrase", hash, "--web-log", log});
  ASSERT_TRUE(rig.ConsoleSees("im Web: http://127.0.0.1:" + std::to_string(port) + "/")) << rig.Dump();

  // The console's limit lowered to its lowest free descriptor: the next accept fails.
  const pid_t pid = rig.Console().Process().Pid();
  int lowest = 0;
  while (std::filesystem::exists("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(lowest))) ++lowest;
  struct rlimit before = {};
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, nullptr, &before), 0);
  struct rlimit low = before;
  low.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &low, nullptr), 0);
  const int fd = ConnectTo(port);
  ASSERT_GE(fd, 0) << "the kernel takes the connection into the backlog";
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  ASSERT_TRUE(rig.WaitFor([&] { return ReadAll(log).find("Verbindungen warten") != std::string::npos; }))
      << ReadAll(log);
  const double used = CpuSeconds(pid);
  rig.WaitFor([] { return false; }, std::chrono::milliseconds(2000));
  EXPECT_LT(CpuSeconds(pid) - used, 0.25) << "the console waits for descriptors, it does not spin";
  EXPECT_EQ(Lines(ReadAll(log), "Verbindungen warten"), 1) << ReadAll(log);

  // With descriptors again the connection that waited is served.
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &before, nullptr), 0);
  const struct timeval patience = {10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  std::string answer;
  char bytes[4096];
  for (ssize_t got; (got = read(fd, bytes, sizeof bytes)) > 0;) answer.append(bytes, static_cast<std::size_t>(got));
  close(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
}

// Each way the console ends: q at the terminal, a SIGTERM (which still ends it by that
// signal).
TEST(SysopConsoleWeb, AtTheEndEachWebSocketGetsACloseFrame) {
  const struct {
    const char* name;
    std::function<void(PtyProcess&)> end;
    int code;
  } ways[] = {{"q", [](PtyProcess& p) { p.Type("q"); }, 0},
              {"SIGTERM", [](PtyProcess& p) { p.Signal(SIGTERM); }, 128 + SIGTERM}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    ConsoleRig rig;
    const std::string dir = rig.SocketDir();
    const std::string hash = dir + "/passphrase";
    SetPassphrase(hash, kPassphrase);
    const int port = FreePort();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    rig.StartConsole({"--web", "127.0.0.1:" + std::to_string(port), "--web-passphrase", hash});
    const std::string cookie = SessionCookie(Curl(dir, {"-d", "passphrase=" + std::string(kPassphrase), base + "/"}));
    ASSERT_FALSE(cookie.empty());
    const int fd = ConnectTo(port);
    ASSERT_GE(fd, 0);
    const std::string upgrade = "GET /console HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: " + base +
                                "\r\nCookie: " + cookie + "\r\n\r\n";
    ASSERT_EQ(write(fd, upgrade.data(), upgrade.size()), static_cast<ssize_t>(upgrade.size()));
    std::string got;
    char buffer[65536];
    ASSERT_TRUE(rig.WaitFor([&] {
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
      return got.find("\r\n\r\n") != std::string::npos && rig.ConsoleSees("ist da");
    })) << got << rig.Dump();
    ASSERT_EQ(got.rfind("HTTP/1.1 101", 0), 0u) << got;
    way.end(rig.Console().Process());
    EXPECT_EQ(rig.Console().Process().Wait(kTimeout), way.code);
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    const std::vector<int> opcodes = Opcodes(std::string_view(got).substr(got.find("\r\n\r\n") + 4));
    ASSERT_FALSE(opcodes.empty());
    EXPECT_EQ(opcodes.back(), 8) << "the last frame closes";
  }
}

}  // namespace
}  // namespace e2e
