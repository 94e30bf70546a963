// The console's command line as far as the web front takes it: the options that go
// together, --web off loopback only with TLS, --web-proxy only as a numeric address
// and only with --web; a wrong one is refused with its reason.

#include "sysopcon/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The program name goes in before the pointers are taken: an insert can move the strings, and a
// pointer taken earlier would then dangle. The by-value copy of args owns the text that argv
// points into, so it has to live until ParseOptions returns.
bool Parse(std::vector<std::string> args, Options& options, std::string& error) {
  args.insert(args.begin(), "sysopcon");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  return ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

TEST(ConsoleOptions, TheWebFrontsOptionsGoTogetherOrAreRefused) {
  const std::vector<std::string> web = {"--web-passphrase", "p"};
  const std::vector<std::string> tls = {"--web-passphrase", "p", "--web-cert", "c", "--web-key", "k"};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* error;  // empty: taken
  };
  const auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"loopback without TLS", with({"--web", "127.0.0.1:8023"}, web), ""},
      {"IPv6 loopback", with({"--web", "[::1]:8023"}, web), ""},
      {"every address with TLS", with({"--web", "0.0.0.0:8443"}, tls), ""},
      {"every address without TLS", with({"--web", "0.0.0.0:8080"}, web), "--web an 0.0.0.0 nur mit TLS"},
      {"another address without TLS", with({"--web", "[2001:db8::1]:80"}, web), "nur mit TLS"},
      {"a host name", with({"--web", "localhost:8023"}, web), "numerischer Adresse"},
      {"no port", with({"--web", "127.0.0.1"}, web), "numerischer Adresse"},
      {"two proxies", with({"--web", "127.0.0.1:8023", "--web-proxy", "127.0.0.1", "--web-proxy=::1"}, web), ""},
      {"a proxy by name", with({"--web", "127.0.0.1:8023", "--web-proxy", "proxy.example"}, web),
       "--web-proxy proxy.example: keine numerische Adresse"},
      {"a proxy without --web", {"--web-proxy", "127.0.0.1"}, "--web-proxy ohne --web"},
      {"--web without its passphrase", {"--web", "127.0.0.1:8023"}, "--web ohne --web-passphrase"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, so that no proxy or message from the case before can decide this one.
    Options options;
    std::string error;
    const bool taken = Parse(c.args, options, error);
    EXPECT_EQ(taken, std::string(c.error).empty()) << error;
    if (!taken) {
      // The expected text need only occur somewhere in the message, so "nur mit TLS" matches
      // whatever address the message names.
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
  // The table only shows that two proxies are accepted. This second run checks what was stored:
  // both spellings, with a space and with =, add to one list in the order given.
  Options options;
  std::string error;
  ASSERT_TRUE(Parse(with({"--web", "127.0.0.1:8023", "--web-proxy", "127.0.0.1", "--web-proxy=::1"}, web), options, error));
  EXPECT_EQ(options.webProxies, (std::vector<std::string>{"127.0.0.1", "::1"}));
}

}  // namespace
