// Who gets into the console's web front, seen from outside with curl: the login with the
// passphrase (logged, a wrong one refused, then held back after several), the page's
// security headers, the WebSocket only with a session and the page's own Origin, TLS
// off loopback with plain HTTP only as a redirect, and the passphrase never on the
// command line or in a log.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/e2e/sysopcon_web_fixture.h"

namespace e2e {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Upgrade(const std::string& origin) {
  return {"-H", "Connection: Upgrade", "-H", "Upgrade: websocket", "-H", "Sec-WebSocket-Version: 13",
          "-H", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", "-H", "Origin: " + origin};
}

std::vector<std::string> Plus(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(SysopConsoleWeb, TheLoginTheHeadersAndTheWebSocketsGate) {
  ConsoleRig rig;
  const std::string dir = rig.SocketDir();
  const std::string hash = dir + "/passphrase";
  SetPassphrase(hash, kPassphrase);
  struct stat info;
  ASSERT_EQ(stat(hash.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadAll(hash).rfind("$argon2id$", 0), 0u) << "only the hash is kept";
  EXPECT_EQ(ReadAll(hash).find(kPassphrase), std::string::npos);

  const int port = FreePort();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const std::string log = dir + "/web.log";
  rig.StartConsole({"--web", "127.0.0.1:" + std::to_string(port), "--web-passphrase", hash, "--web-log", log});

  // Without a session: the login page, with the security headers.
  const WebReply login = Curl(dir, {base + "/"});
  EXPECT_EQ(login.status, 200);
  EXPECT_NE(login.body.find("name=\"passphrase\""), std::string::npos);
  for (const char* header : {"Content-Security-Policy: default-src 'none'; script-src 'self';", "frame-ancestors 'none'",
                             "X-Frame-Options: DENY", "X-Content-Type-Options: nosniff"}) {
    EXPECT_TRUE(login.HasHeader(header)) << header << "\n" << login.headers;
  }
  EXPECT_EQ(login.body.find("<script>"), std::string::npos) << "no inline script";
  EXPECT_EQ(Curl(dir, {base + "/xterm.js"}).status, 200) << "xterm.js is served by the console itself";

  // A WebSocket without a session is refused.
  EXPECT_EQ(Curl(dir, Plus({base + "/console"}, Upgrade(base))).status, 403);

  // The right passphrase opens a session in a cookie that only the page's requests carry.
  const WebReply in = Curl(dir, {"-d", "passphrase=" + std::string(kPassphrase), base + "/?door=3"});
  EXPECT_EQ(in.status, 303);
  EXPECT_TRUE(in.HasHeader("Location: /?door=3")) << in.headers;
  for (const char* part : {"HttpOnly", "Secure", "SameSite=Strict", "Max-Age="}) {
    EXPECT_TRUE(in.HasHeader(part)) << part << "\n" << in.headers;
  }
  const std::string cookie = SessionCookie(in);
  ASSERT_FALSE(cookie.empty()) << in.headers;
  EXPECT_EQ(Curl(dir, {"-H", "Cookie: " + cookie, base + "/"}).body.find("name=\"passphrase\""), std::string::npos);

  // With the session: a foreign Origin is refused, the page's own is upgraded.
  EXPECT_EQ(Curl(dir, Plus({"-H", "Cookie: " + cookie, base + "/console"}, Upgrade("https://evil.example"))).status,
            403);
  EXPECT_EQ(Curl(dir, Plus({"-H", "Cookie: " + cookie, base + "/console"}, Upgrade("http://localhost:1"))).status,
            403);
  EXPECT_EQ(Curl(dir, Plus({"-H", "Cookie: " + cookie, base + "/console"}, Upgrade(base))).status, 101);
  // A forged cookie is no session.
  std::string forged = cookie;
  forged.back() = forged.back() == '0' ? '1' : '0';
  EXPECT_EQ(Curl(dir, Plus({"-H", "Cookie: " + forged, base + "/console"}, Upgrade(base))).status, 403);

  // Wrong passphrases are refused; after several even the right one waits.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Curl(dir, {"-d", "passphrase=falsch" + std::to_string(i), base + "/"}).status, 403) << i;
  }
  const WebReply held = Curl(dir, {"-d", "passphrase=" + std::string(kPassphrase), base + "/"});
  EXPECT_EQ(held.status, 429);
  EXPECT_TRUE(held.HasHeader("Retry-After: ")) << held.headers;
  EXPECT_TRUE(SessionCookie(held).empty());

  // The log names each login, never the passphrase.
  const std::string logged = ReadAll(log);
  EXPECT_NE(logged.find("Anmeldung von 127.0.0.1\n"), std::string::npos) << logged;
  EXPECT_NE(logged.find("Anmeldung von 127.0.0.1 mit falscher Passphrase"), std::string::npos) << logged;
  EXPECT_NE(logged.find("Anmeldung von 127.0.0.1 abgewiesen: zu viele Versuche"), std::string::npos) << logged;
  EXPECT_NE(logged.find("WebSocket von 127.0.0.1 abgewiesen: fremder Origin"), std::string::npos) << logged;
  EXPECT_EQ(logged.find(kPassphrase), std::string::npos);
  EXPECT_EQ(logged.find("falsch0"), std::string::npos);
  // Refusals that anybody can ask for again and again are logged at most one a second,
  // the next one counting those held back.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Curl(dir, Plus({base + "/console"}, Upgrade(base))).status, 403);
  usleep(1100 * 1000);
  EXPECT_EQ(Curl(dir, Plus({base + "/console"}, Upgrade(base))).status, 403);
  const std::string flooded = ReadAll(log);
  std::size_t lines = 0;
  for (std::size_t at = flooded.find("ohne Sitzung"); at != std::string::npos; at = flooded.find("ohne Sitzung", at + 1)) {
    ++lines;
  }
  EXPECT_LE(lines, 10u) << flooded;
  EXPECT_NE(flooded.find("abgewiesen: ohne Sitzung (und "), std::string::npos) << flooded;
  // Nor does the process list.
  const std::string commandLine = ReadAll("/proc/" + std::to_string(rig.Console().Process().Pid()) + "/cmdline");
  EXPECT_EQ(commandLine.find(kPassphrase), std::string::npos);

  rig.Console().Process().Type("q");
  EXPECT_EQ(rig.Console().Process().Wait(kTimeout), 0);
}

// Behind a reverse proxy that --web-proxy names: the page's origin is --web-url's, and
// the login limit counts the address the proxy forwarded.
TEST(SysopConsoleWeb, BehindAProxyTheOriginIsThePublicUrlsAndTheLimitCountsTheForwardedAddress) {
  ConsoleRig rig;
  const std::string dir = rig.SocketDir();
  const std::string hash = dir + "/passphrase";
  SetPassphrase(hash, kPassphrase);
  const int port = FreePort();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  rig.StartConsole({"--web", "127.0.0.1:" + std::to_string(port), "--web-passphrase", hash, "--web-url",
                    "https://board.example/", "--web-proxy", "127.0.0.1"});
  const std::vector<std::string> proxied = {"-H", "Host: board.example", "-H", "X-Forwarded-For: 198.51.100.7"};
  const WebReply in =
      Curl(dir, Plus(Plus(proxied, {"-H", "Origin: https://board.example", "-d", "passphrase=" + std::string(kPassphrase)}),
                     {base + "/"}));
  EXPECT_EQ(in.status, 303) << in.headers;
  const std::string cookie = SessionCookie(in);
  ASSERT_FALSE(cookie.empty());
  const std::vector<std::string> session = Plus(proxied, {"-H", "Cookie: " + cookie, base + "/console"});
  EXPECT_EQ(Curl(dir, Plus(session, Upgrade("https://board.example"))).status, 101);
  EXPECT_EQ(Curl(dir, Plus(session, Upgrade("http://board.example"))).status, 403);
  EXPECT_EQ(Curl(dir, Plus(session, Upgrade(base))).status, 403) << "not the proxy's own origin";

  // Five failures of one forwarded address hold that address back, not another.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Curl(dir, {"-H", "X-Forwarded-For: 203.0.113.5", "-d", "passphrase=falsch", base + "/"}).status, 403);
  }
  EXPECT_EQ(Curl(dir, {"-H", "X-Forwarded-For: 203.0.113.5", "-d", "passphrase=falsch", base + "/"}).status, 429);
  EXPECT_EQ(Curl(dir, {"-H", "X-Forwarded-For: 10.0.0.1, 203.0.113.6", "-d", "passphrase=" + std::string(kPassphrase),
                       base + "/"})
                .status,
            303);

  rig.Console().Process().Type("q");
  EXPECT_EQ(rig.Console().Process().Wait(kTimeout), 0);
}

TEST(SysopConsoleWeb, OffLoopbackOnlyWithTlsAndPlainHttpOnlyRedirects) {
  ConsoleRig rig;
  const std::string dir = rig.SocketDir();
  const std::string hash = dir + "/passphrase";
  SetPassphrase(hash, kPassphrase);
  const int port = FreePort();
  const std::string any = "0.0.0.0:" + std::to_string(port);

  // Without a certificate it does not start on every address.
  PtyOptions plain;
  plain.program = BuiltProgram("sysopcon");
  plain.args = {"--socket", rig.SocketPath(), "--web", any, "--web-passphrase", hash};
  PtyProcess refused(plain);
  EXPECT_EQ(refused.Wait(kTimeout), 2) << "a wrong command line";
  EXPECT_NE(refused.Output().find("nur mit TLS"), std::string::npos) << refused.Output();

  const std::string cert = dir + "/cert.pem", key = dir + "/key.pem";
  ASSERT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                         "-subj /CN=localhost -keyout '" + key + "' -out '" + cert + "' 2>/dev/null")
                            .c_str()),
            0);
  rig.StartConsole({"--web", any, "--web-passphrase", hash, "--web-cert", cert, "--web-key", key});
  const std::string host = "localhost:" + std::to_string(port);

  // Plain HTTP gets only the way to https, nothing of the page.
  const WebReply redirect = Curl(dir, {"http://" + host + "/?door=2"});
  EXPECT_EQ(redirect.status, 301);
  EXPECT_TRUE(redirect.HasHeader("Location: https://" + host + "/?door=2")) << redirect.headers;
  EXPECT_EQ(redirect.body.find("passphrase"), std::string::npos);
  EXPECT_EQ(Curl(dir, {"-d", "passphrase=" + std::string(kPassphrase), "http://" + host + "/"}).status, 301);
  // A Host of the sender's choice is no way elsewhere: the redirect names our own host.
  const WebReply foreign = Curl(dir, {"-H", "Host: evil.example", "http://" + host + "/"});
  EXPECT_EQ(foreign.status, 301);
  EXPECT_FALSE(foreign.HasHeader("evil.example")) << foreign.headers;
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  EXPECT_TRUE(foreign.HasHeader("Location: https://" + std::string(name) + ":" + std::to_string(port) + "/"))
      << foreign.headers;

  // Over TLS: the login page with HSTS, and a session.
  const WebReply page = Curl(dir, {"--cacert", cert, "https://" + host + "/"});
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(page.HasHeader("Strict-Transport-Security: max-age=")) << page.headers;
  const WebReply in = Curl(dir, {"--cacert", cert, "-d", "passphrase=" + std::string(kPassphrase), "https://" + host + "/"});
  EXPECT_EQ(in.status, 303);
  const std::string cookie = SessionCookie(in);
  ASSERT_FALSE(cookie.empty());
  EXPECT_EQ(Curl(dir, Plus({"--cacert", cert, "-H", "Cookie: " + cookie, "https://" + host + "/console"},
                           Upgrade("https://" + host)))
                .status,
            101);
  EXPECT_EQ(Curl(dir, Plus({"--cacert", cert, "-H", "Cookie: " + cookie, "https://" + host + "/console"},
                           Upgrade("http://" + host)))
                .status,
            403)
      << "the http origin is not the page's own";

  rig.Console().Process().Type("q");
  EXPECT_EQ(rig.Console().Process().Wait(kTimeout), 0);
}

}  // namespace
}  // namespace e2e
