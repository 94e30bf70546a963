// The web front's gate: the logins' rate per address and in all, the sessions and their
// end, the cookie and form texts it reads, the origin a WebSocket must come from.

#include "sysopcon/web/gate.h"

#include <gtest/gtest.h>

namespace {

// Each test passes its own times to the gate's functions, counted from kNow, so windows and
// lifetimes are checked to the millisecond without waiting. Failures and sessions stay in the gate
// between calls, so the tests that use them begin with GateStart. The cookie, form and origin
// readers are called without it and are compared by their results.
constexpr long long kNow = 1000000;

TEST(WebGate, LoginsWaitAfterFailuresPerAddressAndInAll) {
  GateStart();
  for (int i = 0; i < kFailsPerAddress; ++i) {
    EXPECT_EQ(GateLoginWait("192.0.2.1", kNow + i), 0) << i;
    GateLoginFailed("192.0.2.1", kNow + i);
  }
  // The wait runs from the oldest failure, at kNow + 0, so 10 ms later the window less 10 is left.
  EXPECT_EQ(GateLoginWait("192.0.2.1", kNow + 10), kFailWindowMs - 10);
  EXPECT_EQ(GateLoginWait("192.0.2.2", kNow + 10), 0) << "another address is not held";
  EXPECT_EQ(GateLoginWait("192.0.2.1", kNow + kFailWindowMs), 0) << "the oldest failure has left the window";

  // Many addresses together reach the limit for all.
  GateStart();
  for (int i = 0; i < kFailsInAll; ++i) GateLoginFailed("198.51.100." + std::to_string(i), kNow);
  EXPECT_GT(GateLoginWait("203.0.113.9", kNow + 1), 0);
}

TEST(WebGate, SessionsAreRandomValidUntilTheyExpireOrClose) {
  GateStart();
  const std::string first = GateOpenSession(kNow);
  const std::string second = GateOpenSession(kNow);
  EXPECT_EQ(first.size(), 64u);
  EXPECT_NE(first, second);
  EXPECT_TRUE(GateSessionValid(first, kNow + kSessionMs - 1));
  EXPECT_FALSE(GateSessionValid(first, kNow + kSessionMs));
  std::string forged = first;
  // The swap changes the character whatever it was, and keeps the length.
  forged[10] = forged[10] == 'a' ? 'b' : 'a';
  EXPECT_FALSE(GateSessionValid(forged, kNow));
  EXPECT_FALSE(GateSessionValid("", kNow));
  GateCloseSession(second);
  EXPECT_FALSE(GateSessionValid(second, kNow));
  // The oldest session goes when there are too many.
  for (int i = 0; i < kSessionsMax; ++i) GateOpenSession(kNow);
  // At kNow the lifetime of first is not over; kSessionsMax newer sessions have taken its place.
  EXPECT_FALSE(GateSessionValid(first, kNow));
}

TEST(WebGate, TheCookieIsHttpOnlySecureStrictAndExpires) {
  const std::string cookie = GateCookie("abc");
  for (const char* part : {"sysopcon=abc;", "HttpOnly", "Secure", "SameSite=Strict", "Max-Age=43200", "Path=/"}) {
    EXPECT_NE(cookie.find(part), std::string::npos) << part;
  }
  EXPECT_NE(GateCookieGone().find("Max-Age=0"), std::string::npos);
}

TEST(WebGate, ReadsCookiesFormsAndOrigins) {
  struct Case {
    std::string_view header, want;
  };
  for (const Case& c : {Case{"sysopcon=t1", "t1"}, Case{"a=1; sysopcon=t2; b=3", "t2"}, Case{"xsysopcon=t3", ""},
                        Case{"  sysopcon = t4 ", "t4"}, Case{"", ""}, Case{"sysopcon", ""}}) {
    EXPECT_EQ(GateCookieValue(c.header, "sysopcon"), c.want) << c.header;
  }
  // A plus is a space and %C3%A4 two bytes; the incomplete %2 stays as typed.
  for (const Case& c : {Case{"passphrase=geheim", "geheim"}, Case{"x=1&passphrase=a+b%C3%A4%2", "a b\xc3\xa4%2"},
                        Case{"passphrases=no", ""}, Case{"passphrase=", ""}}) {
    EXPECT_EQ(GateFormValue(c.header, "passphrase"), c.want) << c.header;
  }
  // The path goes, letters become small, and a port goes when it is the scheme's default.
  for (const Case& c : {Case{"https://Board.Example:443/sysop/", "https://board.example"},
                        Case{"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
                        Case{"https://board.example:8443", "https://board.example:8443"},
                        Case{"http://localhost:80/x", "http://localhost"}, Case{"nonsense", ""}}) {
    EXPECT_EQ(GateOrigin(c.header), c.want) << c.header;
  }
}

}  // namespace
