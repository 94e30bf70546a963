#pragma once
// The web front's rig: a passphrase set with sysopcon's own tool and requests made
// with curl (its status, its headers, its body).

#include <string>
#include <vector>

#include "tests/e2e/sysopcon_fixture.h"

namespace e2e {

// The passphrase that the rig sets.
inline constexpr std::string_view kPassphrase = "Sysop-am-Telefon 42";

// What curl got.
struct WebReply {
  int status = 0;  // 0: no answer
  std::string headers;
  std::string body;
  bool HasHeader(std::string_view line) const;
};

// Sets `passphrase` into `file` with `sysopcon --set-passphrase`, on its standard input.
void SetPassphrase(const std::string& file, std::string_view passphrase);
// Runs curl with `args` (and -s, a time limit, the headers and body into files of
// `dir`); returns what it got.
WebReply Curl(const std::string& dir, const std::vector<std::string>& args);
// The session cookie of a login's reply ("sysopcon=..."), empty when none was set.
std::string SessionCookie(const WebReply& reply);

}  // namespace e2e
