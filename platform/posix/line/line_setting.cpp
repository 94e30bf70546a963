/*
 * Splits a setting string into a driver head and comma-separated options, and fills one
 * LineSetting from them. ParseLineSetting cuts off the head, lets ParseDriver choose the kind and
 * read its address, then passes each option to ParseOption. The helpers write straight into the
 * caller's struct and may leave it half filled when they return false. ParseLineSetting therefore
 * resets it to defaults on each failure, so a refused text leaves kind None.
 */
#include "platform/posix/line/line_setting.h"

#include <charconv>

namespace {

// A whole decimal number in `low`..`high`.
bool ParseNumber(std::string_view text, int low, int high, int& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The ptr == end test refuses trailing characters such as "5x". An out-of-range number has
  // already been stored in `value` when this returns false.
  return ec == std::errc{} && ptr == end && value >= low && value <= high;
}

// A single number is both ends of the range: "2" gives 2 to 2, "0-3" gives 0 to 3, and "3-1" is
// refused.
bool ParsePorts(std::string_view text, LineSetting& setting) {
  const std::size_t dash = text.find('-');
  std::string_view first = text.substr(0, dash);
  std::string_view last = dash == std::string_view::npos ? first : text.substr(dash + 1);
  return ParseNumber(first, 0, 15, setting.firstPort) &&
         ParseNumber(last, 0, 15, setting.lastPort) && setting.firstPort <= setting.lastPort;
}

bool ParseOption(std::string_view option, LineSetting& setting) {
  struct Flag {
    std::string_view name;
    bool LineSetting::*field;
  };
  static constexpr Flag kFlags[] = {{"telnet", &LineSetting::telnet},
                                    {"utf8", &LineSetting::utf8},
                                    {"utf8in", &LineSetting::utf8Input},
                                    {"keys", &LineSetting::keys},
                                    {"lean", &LineSetting::lean},
                                    {"margins", &LineSetting::margins},
                                    {"lrmargins", &LineSetting::sideMargins}};
  // Names are compared whole, so "utf8in" never matches "utf8"; repeating a flag changes nothing.
  for (const Flag& flag : kFlags) {
    if (option == flag.name) {
      setting.*flag.field = true;
      return true;
    }
  }
  if (option.starts_with("ports=")) return ParsePorts(option.substr(6), setting);
  return false;
}

// HOST:PORT, split at the last colon; an IPv6 host may stand in brackets.
bool ParseAddress(std::string_view text, LineSetting& setting) {
  // Cutting at the last colon keeps an IPv6 host whole: "[::1]:2323" gives host "::1" and port
  // "2323".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = text.substr(0, colon);
  std::string_view port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  // The number only serves the range check; the port is kept as text. Port 0 passes.
  int number = 0;
  if (host.empty() || !ParseNumber(port, 0, 65535, number)) return false;
  setting.host = std::string(host);
  setting.port = std::string(port);
  return true;
}

bool ParseDriver(std::string_view name, std::string_view address, LineSetting& setting) {
  if (name == "telnet" || name == "raw") {
    setting.kind = name == "telnet" ? LineKind::Telnet : LineKind::Raw;
    // Only the number's form and range are checked here, not whether the descriptor is open.
    return ParseNumber(address, 0, 1 << 30, setting.fd);
  }
  if (name == "listen" || name == "connect") {
    setting.kind = name == "listen" ? LineKind::Listen : LineKind::Connect;
    return ParseAddress(address, setting);
  }
  if (name == "serial") {
    setting.kind = LineKind::Serial;
    setting.device = std::string(address);
    return !address.empty();
  }
  return false;
}

}  // namespace

bool ParseLineSetting(std::string_view text, LineSetting& setting, std::string& error) {
  setting = LineSetting{};
  if (text.empty()) return true;
  std::size_t comma = text.find(',');
  std::string_view head = text.substr(0, comma);
  // The first colon ends the driver name, so in "listen:[::1]:23" the address keeps its own
  // colons.
  const std::size_t colon = head.find(':');
  if (head == "stdio") {
    setting.kind = LineKind::Stdio;
  } else if (colon == std::string_view::npos ||
             !ParseDriver(head.substr(0, colon), head.substr(colon + 1), setting)) {
    error = "no line driver \"" + std::string(head) +
            "\" (telnet:FD, raw:FD, stdio, listen:HOST:PORT, connect:HOST:PORT or serial:DEVICE)";
    setting = LineSetting{};
    return false;
  }
  // `comma` stands on the separator before the next option. In "raw:5,utf8,keys" the passes read
  // "utf8", then "keys", and npos ends the loop. A trailing comma yields an empty option, which is
  // refused.
  while (comma != std::string_view::npos) {
    const std::size_t next = text.find(',', comma + 1);
    std::string_view option = text.substr(comma + 1, next == std::string_view::npos
                                                         ? std::string_view::npos
                                                         : next - comma - 1);
    if (!ParseOption(option, setting)) {
      error = "unknown line option \"" + std::string(option) + "\" (telnet, utf8, utf8in, keys, lean, margins, lrmargins, ports=A-B)";
      setting = LineSetting{};
      return false;
    }
    comma = next;
  }
  return true;
}
