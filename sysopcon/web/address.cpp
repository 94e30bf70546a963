#include "sysopcon/web/address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool AddressParse(std::string_view text, std::string& canonical) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  if (text.empty() || text.size() > INET6_ADDRSTRLEN) return false;
  const std::string copy(text);
  unsigned char bytes[16];
  char spelled[INET6_ADDRSTRLEN];
  if (inet_pton(AF_INET, copy.c_str(), bytes) == 1) {
    canonical = inet_ntop(AF_INET, bytes, spelled, sizeof spelled);
    return true;
  }
  if (inet_pton(AF_INET6, copy.c_str(), bytes) != 1) return false;
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(bytes, kMapped, sizeof kMapped) == 0) {
    canonical = inet_ntop(AF_INET, bytes + 12, spelled, sizeof spelled);
  } else {
    canonical = inet_ntop(AF_INET6, bytes, spelled, sizeof spelled);
  }
  return true;
}

bool AddressLoopback(const std::string& canonical) { return canonical.starts_with("127.") || canonical == "::1"; }

std::string AddressOfClient(const std::string& peer, std::string_view forwarded,
                            const std::vector<std::string>& proxies) {
  if (forwarded.empty() || std::find(proxies.begin(), proxies.end(), peer) == proxies.end()) return peer;
  const std::size_t comma = forwarded.rfind(',');
  const std::string_view last = Trim(comma == std::string_view::npos ? forwarded : forwarded.substr(comma + 1));
  std::string client;
  return AddressParse(last, client) ? client : peer;
}
