#pragma once
// Who gets into the web front: the logins' rate (per address and in all; a known device
// counts alone), the sessions that a login opens (random tokens in an HttpOnly, Secure,
// SameSite=Strict cookie that expire), the Host a request may name and the Origin its
// page has (never taken from the request itself), and the few request texts the gate
// reads (the cookie header, the login form). The caller keeps the clock. State: the
// failed logins, the open sessions and the hosts.

#include <string>
#include <string_view>
#include <vector>

// The cookie's name and how long a session lasts.
inline constexpr std::string_view kSessionCookie = "sysopcon";
constexpr long long kSessionMs = 12LL * 60 * 60 * 1000;
// Failed logins that an address (or a known device) may have within kFailWindowMs, and
// all addresses together; then logins wait until the oldest failure leaves the window.
// A known device is held only by its own failures.
constexpr int kFailsPerAddress = 5;
constexpr int kFailsInAll = 20;
constexpr long long kFailWindowMs = 10LL * 60 * 1000;
// The most sessions at once; a new login ends the oldest.
constexpr int kSessionsMax = 16;

// Where the page is served: what a request's Host may name and its page's origins.
struct GateHosts {
  std::vector<std::string> names;  // host names and numeric addresses, lower case, IPv6 bare
  bool anyAddress = false;         // every numeric address too (listening on all of them)
  std::string scheme;              // "http" or "https"
  std::string port;                // the listening port
  std::string publicOrigin;        // --web-url's origin; when set the page's only one
};

// Forgets every failure, session and host.
void GateStart();
// The hosts of a front listening at `address` (canonical) and `port`; `hostName` is the
// machine's name, `publicUrl` --web-url (or empty).
GateHosts GateHostsFor(const std::string& address, int port, bool tls, const std::string& hostName,
                       const std::string& publicUrl);
void GateSetHosts(const GateHosts& hosts);
// True when a Host header `host` names us: one of the names (or any numeric address,
// when so set) or --web-url's host, with or without a port. A foreign name is what a
// DNS rebinding attack sends.
bool GateHostAllowed(std::string_view host);
// True when `origin` is the page's own: --web-url's origin when given, else the scheme,
// an allowed host and the listening port.
bool GateOriginAllowed(std::string_view origin);
// Milliseconds until `who` (an address, or a known device's id with `device`) may try
// a login again; 0 when it may now.
long long GateLoginWait(const std::string& who, bool device, long long nowMs);
// Notes a failed login of `who`.
void GateLoginFailed(const std::string& who, bool device, long long nowMs);
// Opens a session; returns its token (64 hex digits from libsodium's random bytes).
std::string GateOpenSession(long long nowMs);
// True when `token` is an open session that has not expired.
bool GateSessionValid(std::string_view token, long long nowMs);
// When the session `token` ends (ms on the caller's clock), 0 when it is no open one.
long long GateSessionEnds(std::string_view token, long long nowMs);
// Ends the session `token`.
void GateCloseSession(std::string_view token);
// Ends every session (a new passphrase).
void GateCloseSessions();
// The Set-Cookie value for `token` (Max-Age the session's length).
std::string GateCookie(const std::string& token);
// The Set-Cookie value that removes the cookie.
std::string GateCookieGone();
// The value of cookie `name` in a Cookie header, empty when absent.
std::string GateCookieValue(std::string_view header, std::string_view name);
// The value of field `name` in an application/x-www-form-urlencoded body.
std::string GateFormValue(std::string_view body, std::string_view name);
// The origin (scheme://host[:port]) of `url`, as a browser's Origin header spells it.
std::string GateOrigin(std::string_view url);
