// What the web front takes from a request's headers: the client's address (the peer,
// or a named proxy's last forwarded address when it parses), and header text made safe
// for a terminal, a page and a log.

#include <gtest/gtest.h>

#include "sysopcon/web/address.h"
#include "sysopcon/web/header_text.h"

namespace {

// One spelling matters because addresses are compared as text. Brackets go, letters become small,
// zero groups are shortened, and an IPv4 address mapped into IPv6 becomes plain IPv4.
TEST(WebAddress, ParsesOnlyNumericAddressesIntoOneSpelling) {
  struct Case {
    std::string_view text, want;  // want empty: no address
  };
  for (const Case& c : {Case{"192.0.2.7", "192.0.2.7"}, Case{"[2001:DB8::0:1]", "2001:db8::1"},
                        Case{"::ffff:192.0.2.7", "192.0.2.7"}, Case{"2001:db8::1", "2001:db8::1"},
                        Case{"192.0.2.7:80", ""}, Case{"192.0.2", ""}, Case{"board.example", ""}, Case{"", ""},
                        Case{"192.0.2.7\x85", ""}, Case{" 192.0.2.7", ""}, Case{"unknown", ""}}) {
    std::string canonical;
    // The canonical text is looked at only after a success; what a refused text leaves in it is
    // not laid down here.
    EXPECT_EQ(AddressParse(c.text, canonical), !c.want.empty()) << c.text;
    if (!c.want.empty()) {
      EXPECT_EQ(canonical, c.want) << c.text;
    }
  }
}

TEST(WebAddress, TheForwardedAddressCountsOnlyFromANamedProxy) {
  const std::vector<std::string> proxy = {"127.0.0.1"};
  struct Case {
    const char* name;
    std::string peer;
    std::string_view forwarded;
    std::vector<std::string> proxies;
    std::string want;
  };
  const Case cases[] = {
      {"no proxy named", "127.0.0.1", "198.51.100.7", {}, "127.0.0.1"},
      {"a peer that is not the proxy", "192.0.2.9", "198.51.100.7", proxy, "192.0.2.9"},
      {"the proxy's last entry", "127.0.0.1", "10.0.0.1, 198.51.100.7", proxy, "198.51.100.7"},
      {"an IPv6 entry", "127.0.0.1", "2001:DB8::7", proxy, "2001:db8::7"},
      {"an entry that is no address", "127.0.0.1", "198.51.100.7, \x1b]0;pwned\x07", proxy, "127.0.0.1"},
      {"C1 controls", "127.0.0.1", "\xc2\x9b" "31m", proxy, "127.0.0.1"},
      {"a name of the sender's choice", "127.0.0.1", "sysop", proxy, "127.0.0.1"},
      {"the proxy without the header", "127.0.0.1", "", proxy, "127.0.0.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(AddressOfClient(c.peer, c.forwarded, c.proxies), c.want) << c.name;
}

TEST(WebHeaderText, ControlsInvalidBytesAndDirectionMarksBecomeQuestionMarks) {
  struct Case {
    std::string_view raw, want;
  };
  // A well-formed but unwanted character gives one question mark for its whole sequence, so the
  // two bytes c2 9b become a single one; in a broken form each byte gives its own, so c0 af
  // becomes two. Literals such as "\xc2\x9b" "31m" are split because the hex escape would
  // otherwise take in the digits after it.
  for (const Case& c : {Case{"Firefox/128.0", "Firefox/128.0"}, Case{"M\xc3\xbcller \xe2\x82\xac", "M\xc3\xbcller \xe2\x82\xac"},
                        Case{"a\x1b[2Jb\r\n\x7f", "a?[2Jb???"}, Case{"\xc2\x9b" "31m", "?31m"}, Case{"\x9b\xff\xc3", "???"},
                        Case{"\xe2\x80\xae" "evil", "?evil"}, Case{"\xe2\x80\xa8", "?"}, Case{"\xc0\xaf", "??"},
                        Case{std::string_view("a\0b", 3), "a?b"}}) {
    EXPECT_EQ(HeaderTextClean(c.raw), c.want) << c.raw;
  }
  EXPECT_EQ(HeaderTextClean(std::string(200, 'x'), 80).size(), 80u);
  // The limit counts characters, not bytes: two of the three two-byte characters remain, four
  // bytes in all, and none is cut in half.
  EXPECT_EQ(HeaderTextClean("\xc3\xa4\xc3\xa4\xc3\xa4", 2), "\xc3\xa4\xc3\xa4");
}

}  // namespace
