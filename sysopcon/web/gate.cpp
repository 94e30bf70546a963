/*
 * Decides on logins, sessions, hosts and origins from tables held in memory, so a restart forgets
 * them. GateStart clears the hosts too, so GateSetHosts has to come after it. Around a login,
 * GateLoginWait tells how long to hold it back, GateLoginFailed feeds the times it reads, and
 * GateOpenSession makes the token that GateSessionEnds later looks up. The millisecond times
 * passed in must come from one clock, since they are stored and compared across calls. The tables
 * have no lock.
 */
#include "sysopcon/web/gate.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <vector>

#include "sysopcon/web/address.h"

namespace {

struct Session {
  std::string token;
  long long endsMs = 0;
};

struct State {
  // A device's key starts with "device ", so its id cannot share an entry with an address.
  std::map<std::string, std::deque<long long>> fails;  // per address or device, oldest first
  // Failures without a known device only; a device's own are left out.
  std::deque<long long> allFails;
  // In order of opening, so the front is the oldest.
  std::vector<Session> sessions;
  GateHosts hosts;
};
State state;

// Times are appended as they happen, so the loop may stop at the first one still inside the
// window. One exactly kFailWindowMs old is dropped.
void DropOld(std::deque<long long>& times, long long nowMs) {
  while (!times.empty() && times.front() <= nowMs - kFailWindowMs) times.pop_front();
}

// The failure `most` places from the end decides: once it leaves the window, fewer than `most`
// remain. With most 5 and five failures, the first at 10000, the wait at 100000 is 10000 + 600000
// - 100000 = 510000 ms.
long long WaitFor(const std::deque<long long>& times, int most, long long nowMs) {
  if (static_cast<int>(times.size()) < most) return 0;
  return times[times.size() - static_cast<std::size_t>(most)] + kFailWindowMs - nowMs;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  // The unsigned parameter keeps bytes above 0x7F from reaching tolower as negative values, which
  // it does not allow.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

// Splits "host", "host:port", "[v6]" or "[v6]:port" into a bare, lower-case host and
// its port (empty when none); false for anything else.
bool SplitHost(std::string_view text, std::string& host, std::string& port) {
  std::string_view name = text;
  std::string_view tail;
  if (text.starts_with("[")) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    name = text.substr(1, close - 1);
    tail = text.substr(close + 1);
    if (!tail.empty() && !tail.starts_with(":")) return false;
  } else if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    // An IPv6 address without brackets fails here: "::1" leaves an empty name, and "fe80::1"
    // leaves ":1" as the port, which is not all digits.
    name = text.substr(0, colon);
    tail = text.substr(colon);
  }
  // Drops the colon; "host:" therefore counts as having no port.
  if (!tail.empty()) tail.remove_prefix(1);
  if (name.empty() || tail.size() > 5 || !std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  // The results are written only on success.
  host = Lower(name);
  port = std::string(tail);
  return true;
}

bool Numeric(const std::string& host) {
  std::string canonical;
  return AddressParse(host, canonical);
}

bool NameAllowed(const std::string& host) {
  const GateHosts& hosts = state.hosts;
  // An exact comparison is enough, as SplitHost has already lowered the host and taken off the
  // brackets.
  if (std::find(hosts.names.begin(), hosts.names.end(), host) != hosts.names.end()) return true;
  return hosts.anyAddress && Numeric(host);
}

}  // namespace

void GateStart() { state = State{}; }

GateHosts GateHostsFor(const std::string& address, int port, bool tls, const std::string& hostName,
                       const std::string& publicUrl) {
  GateHosts hosts;
  hosts.scheme = tls ? "https" : "http";
  hosts.port = std::to_string(port);
  if (address == "0.0.0.0" || address == "::") {
    // A wildcard address is not one a browser would name, so any numeric host is let through
    // instead of a listed one.
    hosts.anyAddress = true;
    hosts.names = {"localhost", Lower(hostName)};
  } else {
    hosts.names = {address};
    if (AddressLoopback(address)) hosts.names.push_back("localhost");
  }
  if (!publicUrl.empty()) {
    hosts.publicOrigin = GateOrigin(publicUrl);
    std::string host, ignored;
    const std::size_t scheme = hosts.publicOrigin.find("://");
    // Only the host is kept from the public URL; its port does not matter to GateHostAllowed,
    // which ignores ports.
    if (scheme != std::string::npos && SplitHost(std::string_view(hosts.publicOrigin).substr(scheme + 3), host, ignored)) {
      hosts.names.push_back(host);
    }
  }
  return hosts;
}

void GateSetHosts(const GateHosts& hosts) { state.hosts = hosts; }

bool GateHostAllowed(std::string_view host) {
  std::string name, port;
  return SplitHost(host, name, port) && NameAllowed(name);
}

bool GateOriginAllowed(std::string_view origin) {
  const GateHosts& hosts = state.hosts;
  // GateOrigin has already brought this to a browser's spelling, so the whole text is compared,
  // port included.
  if (!hosts.publicOrigin.empty()) return origin == hosts.publicOrigin;
  const std::string prefix = hosts.scheme + "://";
  if (!origin.starts_with(prefix)) return false;
  std::string name, port;
  if (!SplitHost(origin.substr(prefix.size()), name, port) || !NameAllowed(name)) return false;
  const std::string standard = hosts.scheme == "https" ? "443" : "80";
  return (port.empty() ? standard : port) == hosts.port;
}

long long GateLoginWait(const std::string& who, bool device, long long nowMs) {
  DropOld(state.allFails, nowMs);
  // A known device skips the common limit, so failures from elsewhere cannot hold it back.
  long long wait = device ? 0 : WaitFor(state.allFails, kFailsInAll, nowMs);
  auto found = state.fails.find((device ? "device " : "") + who);
  if (found != state.fails.end()) {
    DropOld(found->second, nowMs);
    wait = std::max(wait, WaitFor(found->second, kFailsPerAddress, nowMs));
    // An entry whose failures have all aged out is removed, so asking leaves no empty ones behind.
    if (found->second.empty()) state.fails.erase(found);
  }
  return std::max(wait, 0LL);
}

void GateLoginFailed(const std::string& who, bool device, long long nowMs) {
  // Old addresses go, so that the table stays small under a scan of many.
  for (auto it = state.fails.begin(); it != state.fails.end();) {
    DropOld(it->second, nowMs);
    it = it->second.empty() ? state.fails.erase(it) : std::next(it);
  }
  state.fails[(device ? "device " : "") + who].push_back(nowMs);
  if (!device) state.allFails.push_back(nowMs);
}

std::string GateOpenSession(long long nowMs) {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[2 * sizeof bytes + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  // Expired sessions go first, so that a live one is not pushed out while dead ones take up
  // places.
  std::erase_if(state.sessions, [&](const Session& s) { return s.endsMs <= nowMs; });
  if (static_cast<int>(state.sessions.size()) >= kSessionsMax) state.sessions.erase(state.sessions.begin());
  state.sessions.push_back({hex, nowMs + kSessionMs});
  return hex;
}

bool GateSessionValid(std::string_view token, long long nowMs) { return GateSessionEnds(token, nowMs) != 0; }

long long GateSessionEnds(std::string_view token, long long nowMs) {
  // sodium_memcmp below reads 64 bytes from both sides; stored tokens have that length, being 32
  // bytes in hex.
  if (token.size() != 64) return 0;
  for (const Session& session : state.sessions) {
    // An expired match gives 0 but stays in the table until the next GateOpenSession clears it
    // out.
    if (sodium_memcmp(session.token.data(), token.data(), 64) == 0) return session.endsMs > nowMs ? session.endsMs : 0;
  }
  return 0;
}

void GateCloseSessions() { state.sessions.clear(); }

void GateCloseSession(std::string_view token) {
  std::erase_if(state.sessions, [&](const Session& s) { return s.token == token; });
}

std::string GateCookie(const std::string& token) {
  return std::string(kSessionCookie) + "=" + token + "; Path=/; Max-Age=" + std::to_string(kSessionMs / 1000) +
         "; HttpOnly; Secure; SameSite=Strict";
}

std::string GateCookieGone() {
  // Name and path are those of GateCookie, since a browser replaces a cookie only when they match.
  return std::string(kSessionCookie) + "=; Path=/; Max-Age=0; HttpOnly; Secure; SameSite=Strict";
}

std::string GateCookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t end = std::min(header.find(';'), header.size());
    const std::string_view pair = Trim(header.substr(0, end));
    // Steps over the separator; the min keeps the last pair, which has none, from running past the
    // end.
    header.remove_prefix(std::min(end + 1, header.size()));
    // Split at the first "=", so a value may contain more of them. The first pair with the name
    // wins.
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && Trim(pair.substr(0, equals)) == name) {
      return std::string(Trim(pair.substr(equals + 1)));
    }
  }
  return std::string();
}

std::string GateFormValue(std::string_view body, std::string_view name) {
  while (!body.empty()) {
    const std::size_t end = std::min(body.find('&'), body.size());
    const std::string_view pair = body.substr(0, end);
    body.remove_prefix(std::min(end + 1, body.size()));
    const std::size_t equals = pair.find('=');
    // The name is compared as sent, without decoding; only the value is decoded.
    if (equals == std::string_view::npos || pair.substr(0, equals) != name) continue;
    std::string value;
    const std::string_view raw = pair.substr(equals + 1);
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '+') {
        value += ' ';
      } else if (raw[i] == '%' && i + 2 < raw.size() && HexValue(raw[i + 1]) >= 0 && HexValue(raw[i + 2]) >= 0) {
        // "%41" gives 4 * 16 + 1 = 65, an "A". A "%" without two hex digits after it stays as it
        // is.
        value += static_cast<char>(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2]));
        i += 2;
      } else {
        value += raw[i];
      }
    }
    return value;
  }
  return std::string();
}

std::string GateOrigin(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string();
  // Without a slash after the host this is npos, and substr takes the whole URL.
  const std::size_t path = url.find('/', scheme + 3);
  std::string origin(url.substr(0, path));
  std::transform(origin.begin(), origin.end(), origin.begin(), [](unsigned char c) { return std::tolower(c); });
  // The default ports are left out, as browsers leave them out.
  for (std::string_view tail : {std::string_view("https://"), std::string_view("http://")}) {
    const std::string port = tail == "https://" ? ":443" : ":80";
    if (origin.starts_with(tail) && origin.ends_with(port)) origin.resize(origin.size() - port.size());
  }
  return origin;
}
