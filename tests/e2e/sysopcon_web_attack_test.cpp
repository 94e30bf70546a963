// The web front under attack, seen from outside: a flood of idle and half-sent
// connections against a console with few descriptors, strangers' failed logins from
// many addresses against the sysop's known browser, a session's end against its open
// WebSocket, hostile headers (a foreign Host, a forged X-Forwarded-For, a foreign
// Origin on logout), and a TLS key that others may read.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "sysopcon/web/gate.h"
#include "tests/e2e/sysopcon_web_fixture.h"

namespace e2e {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Plus(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The value of cookie `name` that a reply sets ("name=value"), empty when none.
std::string SetCookie(const WebReply& reply, const std::string& name) {
  const std::size_t at = reply.headers.find("Set-Cookie: " + name + "=");
  if (at == std::string::npos) return std::string();
  const std::size_t start = at + 12;
  return reply.headers.substr(start, reply.headers.find(';', start) - start);
}

// A TCP connection to 127.0.0.1:`port` from `source` (a loopback address), without
// waiting for it; -1 when no socket was left.
int ConnectFrom(int port, const std::string& source, bool wait = false) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
  if (fd < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  return fd;
}

// A browser's WebSocket on /console with `cookie`; the descriptor after the 101, -1
// when the console refused it.
int OpenWebSocket(int port, const std::string& cookie) {
  const int fd = ConnectFrom(port, "127.0.0.1", true);
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  const std::string request = "GET /console HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: " + origin +
                              "\r\nCookie: " + cookie + "\r\n\r\n";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char c;
  pollfd wait{fd, POLLIN, 0};
  while (reply.find("\r\n\r\n") == std::string::npos && poll(&wait, 1, 5000) == 1 && recv(fd, &c, 1, 0) == 1) {
    reply += c;
  }
  if (!reply.starts_with("HTTP/1.1 101")) {
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, O_NONBLOCK);
  return fd;
}

// What the WebSocket `fd` brought since the last call; `closed` set at its end.
std::string Drain(int fd, bool& closed) {
  std::string got;
  char buffer[4096];
  while (true) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      got.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    closed = closed || n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    return got;
  }
}

// The processor time (user and system) of process `pid`, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(all.substr(all.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int number = 3; fields >> field && number <= 15; ++number) {
    if (number >= 14) ticks += std::stol(field);
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int OpenDescriptors(pid_t pid) {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    ++count;
  }
  return count;
}

// The console on loopback with the passphrase set; `limit` > 0 runs it with that
// descriptor limit (soft and hard, set by prlimit in its child before it starts).
struct WebConsole {
  explicit WebConsole(ConsoleRig& theRig, std::vector<std::string> more = {}, long limit = 0)
      : rig(theRig), dir(theRig.SocketDir()), port(FreePort()), base("http://127.0.0.1:" + std::to_string(port)) {
    SetPassphrase(dir + "/passphrase", kPassphrase);
    std::vector<std::string> args = Plus({"--web", "127.0.0.1:" + std::to_string(port), "--web-passphrase",
                                          dir + "/passphrase", "--web-log", dir + "/web.log"},
                                         more);
    if (limit == 0) {
      theRig.StartConsole(args);
      console = &theRig.Console();
      return;
    }
    PtyOptions options;
    options.program = "/usr/bin/prlimit";
    options.args = {"--nofile=" + std::to_string(limit) + ":" + std::to_string(limit), "--",
                    BuiltProgram("sysopcon"), "--socket", theRig.SocketPath()};
    options.args.insert(options.args.end(), args.begin(), args.end());
    own = std::make_unique<TerminalRun>(options);
    console = own.get();
    if (!Wait([&] { return console->Sees("Warte auf einen Anruf"); })) {
      throw std::runtime_error("the console did not start: " + console->Output());
    }
  }
  ~WebConsole() {
    console->Process().Type("q");
    console->Process().Wait(kTimeout);
  }
  // The rig's wait, pumping this console too.
  bool Wait(const std::function<bool()>& done, std::chrono::milliseconds timeout = kTimeout) {
    return rig.WaitFor(
        [&] {
          if (own) own->Pump();
          return done();
        },
        timeout);
  }
  bool Sees(std::string_view text) {
    if (own) own->Pump();
    return own ? console->Sees(text) : rig.ConsoleSees(text);
  }
  WebReply Login(std::vector<std::string> more = {}) {
    return Curl(dir, Plus(Plus({"-d", "passphrase=" + std::string(kPassphrase)}, more), {base + "/"}));
  }
  std::string Log() { return ReadAll(dir + "/web.log"); }

  ConsoleRig& rig;
  std::string dir;
  int port;
  std::string base;
  std::unique_ptr<TerminalRun> own;
  TerminalRun* console = nullptr;
};

TEST(SysopConsoleWebAttack, AFloodOfIdleAndHalfSentConnectionsKeepsDoorsTheTerminalAndTheSysop) {
  // The flood's 6,100 connections need as many descriptors in this test.
  struct rlimit limit {};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 7000) {
    GTEST_SKIP() << "the test's descriptor limit is below 7,000";
  }
  ConsoleRig rig;
  constexpr long kConsoleLimit = 256;
  WebConsole web(rig, {}, kConsoleLimit);
  const pid_t console = web.console->Process().Pid();
  const std::string cookie = SessionCookie(web.Login());
  ASSERT_FALSE(cookie.empty());
  const int browser = OpenWebSocket(web.port, cookie);
  ASSERT_GE(browser, 0);

  const auto begun = std::chrono::steady_clock::now();
  const double cpuBefore = CpuSeconds(console);
  std::vector<int> flood;
  const std::string halfSent = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
  for (int i = 0; i < 6100; ++i) {
    const int fd = ConnectFrom(web.port, "127.0.0." + std::to_string(2 + i % 200));
    ASSERT_GE(fd, 0) << i;
    flood.push_back(fd);
  }
  web.Wait([] { return false; }, std::chrono::milliseconds(500));
  for (std::size_t i = 1100; i < flood.size(); ++i) send(flood[i], halfSent.data(), halfSent.size(), MSG_NOSIGNAL);

  // A door that starts meanwhile attaches; the terminal and the logged-in browser see it.
  bool closed = false;
  std::string seen;
  DoorRun& door = rig.StartDoor();
  ASSERT_TRUE(web.Wait([&] { return web.Sees(kCallerName); }, std::chrono::seconds(15))) << web.console->Output();
  EXPECT_TRUE(web.Wait([&] {
    seen += Drain(browser, closed);
    return closed || seen.find(kCallerName) != std::string::npos;
  }));
  EXPECT_FALSE(closed) << "the sysop's WebSocket stays open";
  // A right login still gets its answer, and the console keeps its descriptors.
  EXPECT_EQ(web.Login().status, 303);
  EXPECT_LT(OpenDescriptors(console), kConsoleLimit / 2);
  const double cpu = CpuSeconds(console) - cpuBefore;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  EXPECT_LT(cpu, seconds / 2) << cpu << " s of processor time in " << seconds << " s: the accepts spin";
  EXPECT_EQ(door.Terminal().Output().find("no local console"), std::string::npos) << door.Terminal().Output();

  for (const int fd : flood) close(fd);
  close(browser);
  door.Remote().Send("\x1b");
  EXPECT_EQ(door.Process().Wait(kTimeout), 0) << web.console->Output();
}

TEST(SysopConsoleWebAttack, StrangersFailuresFromEverywhereKeepNoKnownBrowserOut) {
  ConsoleRig rig;
  WebConsole web(rig);
  // The sysop's browser logged in once and keeps its device cookie.
  const WebReply first = web.Login();
  const std::string device = SetCookie(first, "sysopcon-device");
  ASSERT_FALSE(device.empty()) << first.headers;
  for (int i = 0; i < kFailsInAll; ++i) {
    const std::string from = "127.0.0." + std::to_string(10 + i);
    EXPECT_EQ(Curl(web.dir, {"--interface", from, "-d", "passphrase=falsch", web.base + "/"}).status, 403) << from;
  }
  // Now every browser without one waits, from any address; the sysop's gets in.
  EXPECT_EQ(web.Login({"--interface", "127.0.0.99"}).status, 429);
  EXPECT_EQ(web.Login({"--interface", "127.0.0.99", "-H", "Cookie: sysopcon-device=forged.1.2"}).status, 429);
  const WebReply known = web.Login({"--interface", "127.0.0.99", "-H", "Cookie: " + device});
  EXPECT_EQ(known.status, 303) << known.headers;
  EXPECT_FALSE(SessionCookie(known).empty());
}

TEST(SysopConsoleWebAttack, EndingASessionClosesItsWebSocketsAtOnce) {
  ConsoleRig rig;
  WebConsole web(rig);
  const auto closes = [&](int fd) {
    bool closed = false;
    const bool ended = web.Wait([&] {
      Drain(fd, closed);
      return closed;
    }, std::chrono::seconds(2));
    close(fd);
    return ended;
  };
  const std::string cookie = SessionCookie(web.Login());
  const int first = OpenWebSocket(web.port, cookie);
  const int second = OpenWebSocket(web.port, cookie);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  const std::string origin = "Origin: " + web.base;
  // Logging out from another page is refused; from ours it ends both of the session's.
  EXPECT_EQ(Curl(web.dir, {"-H", "Cookie: " + cookie, "-H", "Origin: http://evil.example", "-X", "POST",
                           web.base + "/logout"})
                .status,
            403);
  EXPECT_EQ(Curl(web.dir, {"-H", "Cookie: " + cookie, "-H", origin, "-X", "POST", web.base + "/logout"}).status, 303);
  EXPECT_TRUE(closes(first));
  EXPECT_TRUE(closes(second));
  EXPECT_LT(OpenWebSocket(web.port, cookie), 0) << "the session is gone";

  // The session cap: the oldest session's WebSocket ends with it.
  const std::string oldest = SessionCookie(web.Login());
  const int capped = OpenWebSocket(web.port, oldest);
  ASSERT_GE(capped, 0);
  for (int i = 0; i < kSessionsMax; ++i) web.Login();
  EXPECT_TRUE(closes(capped));

  // A new passphrase set meanwhile ends every session.
  const int kept = OpenWebSocket(web.port, SessionCookie(web.Login()));
  ASSERT_GE(kept, 0);
  SetPassphrase(web.dir + "/passphrase", "Eine ganz andere Passphrase");
  EXPECT_TRUE(closes(kept));
  EXPECT_EQ(web.Login().status, 403) << "the old passphrase is no more";
  EXPECT_NE(web.Log().find("Neue Passphrase: alle Sitzungen beendet"), std::string::npos) << web.Log();
}

TEST(SysopConsoleWebAttack, HostileHeadersAreRefusedOrIgnoredAndNeverReachALogRaw) {
  ConsoleRig rig;
  WebConsole web(rig);
  // A Host of bytes that would act on a terminal is refused and logged cleaned.
  const WebReply hostile = Curl(web.dir, {"-H", "Host: evil\xc2\x9b" "2J\x9b\xff.example", web.base + "/"});
  EXPECT_EQ(hostile.status, 400);

  // DNS rebinding: a name of the attacker's that resolves to us (its line held back: one
  // failure a second is logged).
  const WebReply rebound = Curl(web.dir, {"-H", "Host: evil.example:" + std::to_string(web.port), web.base + "/"});
  EXPECT_EQ(rebound.status, 400);
  EXPECT_EQ(rebound.body.find("passphrase"), std::string::npos);
  EXPECT_EQ(Curl(web.dir, {"-H", "Host: localhost:" + std::to_string(web.port), web.base + "/"}).status, 200);

  // Without --web-proxy no X-Forwarded-For is believed: five failures under five forged
  // addresses are the peer's five.
  for (int i = 0; i < kFailsPerAddress; ++i) {
    EXPECT_EQ(Curl(web.dir, {"-H", "X-Forwarded-For: 198.51.100." + std::to_string(i), "-d", "passphrase=falsch",
                             web.base + "/"})
                  .status,
              403);
  }
  EXPECT_EQ(web.Login({"-H", "X-Forwarded-For: 203.0.113.1"}).status, 429) << "the limit counts the peer";
  web.Wait([&] { return web.Sees("zu viele Versuche"); });
  const std::string log = web.Log();
  EXPECT_EQ(log.find("198.51.100"), std::string::npos) << log;
  EXPECT_NE(log.find("Verbindung von 127.0.0.1 gescheitert: fremder Host \"evil?2J??.example\""), std::string::npos)
      << log;
  for (const char* raw : {"\xc2\x9b", "\xff"}) {
    EXPECT_EQ(log.find(raw), std::string::npos) << "a raw control or invalid byte in the log";
    EXPECT_EQ(web.console->Output().find(raw), std::string::npos) << "a raw control or invalid byte on the terminal";
  }
}

TEST(SysopConsoleWebAttack, ANamedProxysForwardedAddressCountsOnlyWhenItIsOne) {
  ConsoleRig rig;
  WebConsole web(rig, {"--web-proxy", "127.0.0.1"});
  // A forwarded entry that is no address counts as the proxy itself.
  for (int i = 0; i < kFailsPerAddress; ++i) {
    EXPECT_EQ(Curl(web.dir, {"-H", "X-Forwarded-For: 203.0.113.5, sysop\xc2\x85", "-d", "passphrase=falsch",
                             web.base + "/"})
                  .status,
              403);
  }
  EXPECT_EQ(web.Login().status, 429);
  EXPECT_EQ(web.Login({"-H", "X-Forwarded-For: 203.0.113.5"}).status, 303) << "that address has no failures";
  EXPECT_NE(web.Log().find("Anmeldung von 203.0.113.5\n"), std::string::npos) << web.Log();
  EXPECT_EQ(web.Log().find("sysop"), std::string::npos) << web.Log();
}

TEST(SysopConsoleWebAttack, ATlsKeyThatOthersMayReadIsRefused) {
  ConsoleRig rig;
  const std::string dir = rig.SocketDir();
  SetPassphrase(dir + "/passphrase", kPassphrase);
  const std::string cert = dir + "/cert.pem", key = dir + "/key.pem";
  ASSERT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                         "-subj /CN=localhost -keyout '" + key + "' -out '" + cert + "' 2>/dev/null")
                            .c_str()),
            0);
  ASSERT_EQ(chmod(key.c_str(), 0644), 0);
  PtyOptions options;
  options.program = BuiltProgram("sysopcon");
  options.args = {"--socket", rig.SocketPath(), "--web", "127.0.0.1:" + std::to_string(FreePort()),
                  "--web-passphrase", dir + "/passphrase", "--web-cert", cert, "--web-key", key};
  PtyProcess refused(options);
  EXPECT_EQ(refused.Wait(kTimeout), 1);
  EXPECT_NE(refused.Output().find(key + ": darf nur uns geh\u00f6ren und nur uns lesbar sein (chmod 600)"),
            std::string::npos)
      << refused.Output();
}

// README's own path for a sysop without ~/.config: the directory is made 0700, every
// message names the file given, and a short passphrase is refused at its first entry.
TEST(SysopConsoleWebAttack, SetPassphraseIntoAMissingConfigDirectory) {
  ScratchDir home;
  const std::string file = home.Path() + "/.config/sysopcon-web.pass";
  PtyOptions options;
  options.program = BuiltProgram("sysopcon");
  options.args = {"--set-passphrase", file};
  {
    PtyProcess tooShort(options);
    ASSERT_TRUE(tooShort.ReadUntil([](const std::string& out) { return out.find("Passphrase: ") != std::string::npos; },
                                   kTimeout));
    tooShort.Type("kurz\r");
    EXPECT_EQ(tooShort.Wait(kTimeout), 1);
    EXPECT_NE(tooShort.Output().find(file + ": die Passphrase braucht mindestens 10 Zeichen"), std::string::npos)
        << tooShort.Output();
    EXPECT_EQ(tooShort.Output().find("Noch einmal"), std::string::npos) << "refused at the first entry";
  }
  PtyProcess set(options);
  ASSERT_TRUE(set.ReadUntil([](const std::string& out) { return out.find("Passphrase: ") != std::string::npos; },
                            kTimeout));
  set.Type(std::string(kPassphrase) + "\r");
  ASSERT_TRUE(set.ReadUntil([](const std::string& out) { return out.find("Noch einmal: ") != std::string::npos; },
                            kTimeout));
  set.Type(std::string(kPassphrase) + "\r");
  EXPECT_EQ(set.Wait(kTimeout), 0) << set.Output();
  struct stat info{};
  ASSERT_EQ(stat((home.Path() + "/.config").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A file that cannot be written is named as given, never as the file beside it.
  ASSERT_EQ(chmod((home.Path() + "/.config").c_str(), 0500), 0);
  if (geteuid() != 0) {
    PtyProcess failed(options);
    failed.ReadUntil([](const std::string& out) { return out.find("Passphrase: ") != std::string::npos; }, kTimeout);
    failed.Type(std::string(kPassphrase) + "\r");
    failed.ReadUntil([](const std::string& out) { return out.find("Noch einmal: ") != std::string::npos; }, kTimeout);
    failed.Type(std::string(kPassphrase) + "\r");
    EXPECT_EQ(failed.Wait(kTimeout), 1);
    EXPECT_NE(failed.Output().find(file + ": Permission denied"), std::string::npos) << failed.Output();
    EXPECT_EQ(failed.Output().find(".neu"), std::string::npos) << failed.Output();
  }
  chmod((home.Path() + "/.config").c_str(), 0700);
}

}  // namespace
}  // namespace e2e
