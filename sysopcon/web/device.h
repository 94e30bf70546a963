#pragma once
// The device cookie: a browser that has logged in once carries a token signed with the
// console's key (HMAC-SHA-256: a random id and its expiry), which lets it past the limit
// that failed logins from everywhere put on everyone; its own failures are counted
// against it alone. Strangers can so hold back logins without one, never the sysop's
// own browser. The key lives beside the passphrase file (ours, 0600), so a restart
// keeps the sysop's devices; without a place for it a key of this run serves. State:
// the key.

#include <string>
#include <string_view>

// The cookie's name and how long a device stays known (by the wall clock, in seconds).
inline constexpr std::string_view kDeviceCookie = "sysopcon-device";
constexpr long long kDeviceSeconds = 365LL * 24 * 60 * 60;

// Takes the key from `keyFile`, or makes one there (0600) when it is missing. Returns
// false with the reason in `error` when the file is there but not ours and private, or
// holds no key; true with a `note` when no file could be made (a key of this run only).
bool DeviceStart(const std::string& keyFile, std::string& note, std::string& error);
// A key of this run only, never written (the tests' start).
void DeviceStartFresh();
// A new device token that lasts kDeviceSeconds from `nowSeconds`.
std::string DeviceIssue(long long nowSeconds);
// The id of `token` when its signature holds and it has not expired; empty otherwise.
std::string DeviceId(std::string_view token, long long nowSeconds);
// The Set-Cookie value for `token`.
std::string DeviceCookie(const std::string& token);
