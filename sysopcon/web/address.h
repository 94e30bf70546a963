#pragma once
// Who a request comes from: the peer of its connection, or, when that peer is a proxy
// the sysop named (--web-proxy), the address the proxy put last into X-Forwarded-For,
// believed only when it is a numeric address. Addresses are kept in one spelling, so
// that the login limits count each client once. No state.

#include <string>
#include <string_view>
#include <vector>

// `text` as a numeric IPv4 or IPv6 address in its canonical spelling (an IPv4 address
// mapped into IPv6 as IPv4); false when it is none.
bool AddressParse(std::string_view text, std::string& canonical);
// True when `canonical` is a loopback address (127.0.0.0/8, ::1).
bool AddressLoopback(const std::string& canonical);
// The client of a request from `peer` (canonical) with the X-Forwarded-For fields
// `forwarded` (all of them, joined with ','): its last entry when `peer` is one of
// `proxies` (canonical) and that entry parses, else `peer`.
std::string AddressOfClient(const std::string& peer, std::string_view forwarded,
                            const std::vector<std::string>& proxies);
