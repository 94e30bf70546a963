// The web front's gate: the logins' rate per address, in all and per known device, the
// sessions and their end, the cookie and form texts it reads, the Host a request may
// name and the origin a WebSocket must come from.

#include "sysopcon/web/gate.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Milliseconds, the unit of kFailWindowMs and kSessionMs. The tests hand the time to the gate as
// an argument, so they reach a limit by adding to this value instead of sleeping.
constexpr long long kNow = 1000000;

// The gate keeps its failures between calls, so each part begins with GateStart. Without the last
// one, the kFailsInAll failures of the part before would still hold "d1" when it is asked about as
// an address.
TEST(WebGate, LoginsWaitAfterFailuresPerAddressAndInAll) {
  GateStart();
  for (int i = 0; i < kFailsPerAddress; ++i) {
    // Asked before each failure is recorded: with up to kFailsPerAddress - 1 failures there is
    // still no wait, and only the last one of the loop starts it.
    EXPECT_EQ(GateLoginWait("192.0.2.1", false, kNow + i), 0) << i;
    GateLoginFailed("192.0.2.1", false, kNow + i);
  }
  // The wait runs until the oldest failure, the one at kNow, leaves the window: kNow +
  // kFailWindowMs less the present kNow + 10 gives kFailWindowMs - 10. Later failures do not
  // lengthen it.
  EXPECT_EQ(GateLoginWait("192.0.2.1", false, kNow + 10), kFailWindowMs - 10);
  EXPECT_EQ(GateLoginWait("192.0.2.2", false, kNow + 10), 0) << "another address is not held";
  EXPECT_EQ(GateLoginWait("192.0.2.1", false, kNow + kFailWindowMs), 0) << "the oldest failure has left the window";
  EXPECT_EQ(GateLoginWait("192.0.2.1", true, kNow + 10), 0) << "a device of the same name is another";

  // Many addresses together reach the limit for all, but not a known device.
  GateStart();
  for (int i = 0; i < kFailsInAll; ++i) GateLoginFailed("198.51.100." + std::to_string(i), false, kNow);
  EXPECT_GT(GateLoginWait("203.0.113.9", false, kNow + 1), 0);
  EXPECT_EQ(GateLoginWait("d1", true, kNow + 1), 0);
  // A device is held by its own failures only, which count nowhere else.
  GateStart();
  for (int i = 0; i < kFailsPerAddress; ++i) GateLoginFailed("d1", true, kNow);
  EXPECT_GT(GateLoginWait("d1", true, kNow + 1), 0);
  EXPECT_EQ(GateLoginWait("d2", true, kNow + 1), 0);
  EXPECT_EQ(GateLoginWait("d1", false, kNow + 1), 0);
}

TEST(WebGate, TheHostMustNameUsAndTheOriginIsNeverTakenFromIt) {
  struct Case {
    const char* name;
    GateHosts hosts;
    std::vector<std::string_view> hostsIn, hostsOut, originsIn, originsOut;
  };
  const Case cases[] = {
      {"loopback", GateHostsFor("127.0.0.1", 8023, false, "board", ""),
       {"127.0.0.1:8023", "localhost:9000", "LOCALHOST", "127.0.0.1"},
       {"evil.example:8023", "127.0.0.2:8023", "board:8023", "", "127.0.0.1:80x", "[::1]:8023"},
       {"http://127.0.0.1:8023", "http://localhost:8023"},
       {"http://evil.example:8023", "https://127.0.0.1:8023", "http://127.0.0.1:8024", "http://127.0.0.1", "null"}},
      {"all addresses with TLS", GateHostsFor("0.0.0.0", 8443, true, "Board", ""),
       {"board:8443", "192.0.2.7:8443", "[2001:db8::1]:8443", "localhost"},
       {"evil.example", "board.evil.example", "192.0.2.7.evil.example"},
       {"https://board:8443", "https://192.0.2.7:8443"},
       {"http://board:8443", "https://evil.example:8443", "https://board"}},
      {"behind a proxy", GateHostsFor("127.0.0.1", 8023, false, "board", "https://Board.Example/"),
       {"board.example", "127.0.0.1:8023"},
       {"evil.example"},
       {"https://board.example"},
       {"http://board.example", "http://127.0.0.1:8023", "https://evil.example"}},
      {"IPv6 loopback", GateHostsFor("::1", 443, true, "board", ""),
       {"[::1]", "[::1]:443", "localhost:443"},
       {"::1", "[::1", "127.0.0.1"},
       {"https://[::1]", "https://localhost"},
       {"https://[::1]:8443"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GateStart();
    // Both checks below answer from the hosts set here, so this has to come before them in each
    // case.
    GateSetHosts(c.hosts);
    for (std::string_view host : c.hostsIn) EXPECT_TRUE(GateHostAllowed(host)) << host;
    for (std::string_view host : c.hostsOut) EXPECT_FALSE(GateHostAllowed(host)) << host;
    for (std::string_view origin : c.originsIn) EXPECT_TRUE(GateOriginAllowed(origin)) << origin;
    for (std::string_view origin : c.originsOut) EXPECT_FALSE(GateOriginAllowed(origin)) << origin;
  }
}

TEST(WebGate, SessionsAreRandomValidUntilTheyExpireOrClose) {
  GateStart();
  const std::string first = GateOpenSession(kNow);
  const std::string second = GateOpenSession(kNow);
  EXPECT_EQ(first.size(), 64u);
  EXPECT_NE(first, second);
  // The end is exclusive: the last valid millisecond is kNow + kSessionMs - 1. Asking with a later
  // time does not drop the session, as the GateSessionEnds check further down still finds it at
  // kNow.
  EXPECT_TRUE(GateSessionValid(first, kNow + kSessionMs - 1));
  EXPECT_FALSE(GateSessionValid(first, kNow + kSessionMs));
  std::string forged = first;
  // Picks a character that surely differs from the one there, since the token is random and a
  // fixed replacement could leave it unchanged.
  forged[10] = forged[10] == 'a' ? 'b' : 'a';
  EXPECT_FALSE(GateSessionValid(forged, kNow));
  EXPECT_FALSE(GateSessionValid("", kNow));
  EXPECT_EQ(GateSessionEnds(first, kNow), kNow + kSessionMs) << "its WebSockets end then";
  // Zero stands for no session, whether it has expired, as here, or was closed, as the second one
  // is below.
  EXPECT_EQ(GateSessionEnds(first, kNow + kSessionMs), 0);
  GateCloseSession(second);
  EXPECT_FALSE(GateSessionValid(second, kNow));
  EXPECT_EQ(GateSessionEnds(second, kNow), 0);
  // The oldest session goes when there are too many.
  for (int i = 0; i < kSessionsMax; ++i) GateOpenSession(kNow);
  // Asked at kNow, when its time has not run out, so only the kSessionsMax newer sessions can have
  // pushed it out.
  EXPECT_FALSE(GateSessionValid(first, kNow));
  // A new passphrase ends them all.
  const std::string last = GateOpenSession(kNow);
  GateCloseSessions();
  EXPECT_FALSE(GateSessionValid(last, kNow));
}

TEST(WebGate, TheCookieIsHttpOnlySecureStrictAndExpires) {
  const std::string cookie = GateCookie("abc");
  // Each attribute is looked for on its own, so their order in the cookie is free. Max-Age is in
  // seconds: 43200 is twelve hours.
  for (const char* part : {"sysopcon=abc;", "HttpOnly", "Secure", "SameSite=Strict", "Max-Age=43200", "Path=/"}) {
    EXPECT_NE(cookie.find(part), std::string::npos) << part;
  }
  // A Max-Age of 0 makes the browser delete the cookie at once.
  EXPECT_NE(GateCookieGone().find("Max-Age=0"), std::string::npos);
}

TEST(WebGate, ReadsCookiesFormsAndOrigins) {
  struct Case {
    std::string_view header, want;
  };
  // The name has to match as a whole, so xsysopcon is not taken for sysopcon, and blanks around
  // name and value are dropped. A cookie that is absent and one without = both give the empty
  // text.
  for (const Case& c : {Case{"sysopcon=t1", "t1"}, Case{"a=1; sysopcon=t2; b=3", "t2"}, Case{"xsysopcon=t3", ""},
                        Case{"  sysopcon = t4 ", "t4"}, Case{"", ""}, Case{"sysopcon", ""}}) {
    EXPECT_EQ(GateCookieValue(c.header, "sysopcon"), c.want) << c.header;
  }
  // A plus becomes a blank and %C3%A4 the two bytes of one UTF-8 character, while the cut-off %2
  // at the end stays as it was typed.
  for (const Case& c : {Case{"passphrase=geheim", "geheim"}, Case{"x=1&passphrase=a+b%C3%A4%2", "a b\xc3\xa4%2"},
                        Case{"passphrases=no", ""}, Case{"passphrase=", ""}}) {
    EXPECT_EQ(GateFormValue(c.header, "passphrase"), c.want) << c.header;
  }
  // Brings an address to the form in which a browser sends an origin: lower case, no path, and no
  // port where it is the scheme's default (443 for https, 80 for http). Text without a scheme
  // gives the empty text.
  for (const Case& c : {Case{"https://Board.Example:443/sysop/", "https://board.example"},
                        Case{"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
                        Case{"https://board.example:8443", "https://board.example:8443"},
                        Case{"http://localhost:80/x", "http://localhost"}, Case{"nonsense", ""}}) {
    EXPECT_EQ(GateOrigin(c.header), c.want) << c.header;
  }
}

}  // namespace
