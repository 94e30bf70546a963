#pragma once
// Who gets into the web front: the logins' rate (per address and in all), the sessions
// that a login opens (random tokens in an HttpOnly, Secure, SameSite=Strict cookie that
// expire), the Origin a WebSocket must come from, and the few request texts the gate
// reads (the cookie header, the login form). The caller keeps the clock. State: the
// failed logins and the open sessions.

#include <string>
#include <string_view>

// The cookie's name and how long a session lasts.
inline constexpr std::string_view kSessionCookie = "sysopcon";
constexpr long long kSessionMs = 12LL * 60 * 60 * 1000;
// Failed logins that an address may have within kFailWindowMs, and all addresses
// together; then logins wait until the oldest failure leaves the window.
constexpr int kFailsPerAddress = 5;
constexpr int kFailsInAll = 20;
constexpr long long kFailWindowMs = 10LL * 60 * 1000;
// The most sessions at once; a new login ends the oldest.
constexpr int kSessionsMax = 16;

// Forgets every failure and session.
void GateStart();
// Milliseconds until `address` may try a login again; 0 when it may now.
long long GateLoginWait(const std::string& address, long long nowMs);
// Notes a failed login of `address`.
void GateLoginFailed(const std::string& address, long long nowMs);
// Opens a session; returns its token (64 hex digits from libsodium's random bytes).
std::string GateOpenSession(long long nowMs);
// True when `token` is an open session that has not expired.
bool GateSessionValid(std::string_view token, long long nowMs);
// Ends the session `token`.
void GateCloseSession(std::string_view token);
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
