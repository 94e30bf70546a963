/*
 * Turns the command line into an Options value or a German error text. ParseOptions takes the
 * arguments one by one, asks WebOption for the field behind a web option's name and NumericAddress
 * whether an address is numeric. How the options go together is checked after the last argument,
 * so --web may come before or after --web-passphrase. The default socket place is looked up last,
 * once no check has failed. An empty string in Options means not given, and the later checks rely
 * on that.
 */
#include "sysopcon/options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string_view>

#include "console_link/socket_place.h"

namespace {

// The web front's option `name`, null for another.
std::string* WebOption(Options& options, std::string_view name) {
  if (name == "--web") return &options.web;
  if (name == "--web-passphrase") return &options.webPassphrase;
  if (name == "--web-cert") return &options.webCert;
  if (name == "--web-key") return &options.webKey;
  if (name == "--web-url") return &options.webUrl;
  if (name == "--web-log") return &options.webLog;
  // --web-proxy is not in this table: it may be repeated and its address is checked, so
  // ParseOptions handles it itself.
  if (name == "--set-passphrase") return &options.setPassphrase;
  return nullptr;
}

// True when `text` is a numeric IPv4 or IPv6 address (IPv6 also in brackets); `loopback`
// says whether it is one of the loopback addresses.
bool NumericAddress(std::string text, bool& loopback) {
  // The size test keeps front() and back() off an empty string. "[::1]" becomes "::1"; "[]"
  // becomes empty and fails both parses below.
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  unsigned char bytes[16];
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1) {
    loopback = bytes[0] == 127;
    return true;
  }
  if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) {
    static const unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    loopback = std::equal(bytes, bytes + 16, kLoopback);
    return true;
  }
  return false;
}

}  // namespace

// On false, `options` may already hold the values read before the error.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  options = Options{};
  bool pathGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg == "--version") {
      options.version = true;
      continue;
    }
    // `name` views into argv or a literal part of it, so it stays valid when `i` moves on to the
    // value.
    std::string_view name = arg;
    std::string value;
    bool hasValue = false;
    // The first equals sign splits, so "--alert=a=b" gives the value "a=b".
    if (const std::size_t equals = arg.find('='); arg.starts_with("--") && equals != std::string_view::npos) {
      name = arg.substr(0, equals);
      value = std::string(arg.substr(equals + 1));
      hasValue = true;
    }
    std::string* web = WebOption(options, name);
    if (name != "--socket" && name != "--allow" && name != "--alert" && name != "--web-proxy" && web == nullptr) {
      error = "unbekannte Angabe " + std::string(arg);
      return false;
    }
    if (!hasValue) {
      if (i + 1 >= argc) {
        error = std::string(name) + " ohne Wert";
        return false;
      }
      // The next argument is the value whatever it looks like: "--socket --allow" sets the path to
      // "--allow".
      value = argv[++i];
    }
    // An empty value would read as not given further down: "--web=" would pass for no web front at
    // all.
    if (value.empty()) {
      error = std::string(name) + " mit leerem Wert";
      return false;
    }
    if (name == "--socket") {
      options.socketPath = value;
      pathGiven = true;
    } else if (name == "--allow") {
      options.allow.push_back(value);
    } else if (name == "--web-proxy") {
      bool loopback = false;
      if (!NumericAddress(value, loopback)) {
        error = "--web-proxy " + value + ": keine numerische Adresse";
        return false;
      }
      options.webProxies.push_back(value);
    } else if (web != nullptr) {
      *web = value;
    } else {
      // Just --alert is left here. A new option needs its name in the test above and a branch of
      // its own, or its value lands in `alert`.
      options.alert = value;
    }
  }
  // True when exactly one of the two is set; the TLS check below can therefore look at the
  // certificate alone.
  if (options.webCert.empty() != options.webKey.empty()) {
    error = "--web-cert und --web-key nur zusammen";
    return false;
  }
  if (!options.web.empty() && options.webPassphrase.empty()) {
    error = "--web ohne --web-passphrase";
    return false;
  }
  if (!options.web.empty()) {
    // The last colon splits off the port, since IPv6 addresses have colons themselves:
    // "[::1]:8080" gives "[::1]". A bare "::1" gives ":", which is no address and is refused.
    const std::size_t colon = options.web.rfind(':');
    bool loopback = false;
    if (colon == std::string::npos || !NumericAddress(options.web.substr(0, colon), loopback)) {
      error = "--web " + options.web + ": ADRESSE:PORT mit numerischer Adresse erwartet";
      return false;
    }
    if (!loopback && options.webCert.empty()) {
      error = "--web an " + options.web.substr(0, colon) + " nur mit TLS (--web-cert und --web-key)";
      return false;
    }
  }
  if (!options.webProxies.empty() && options.web.empty()) {
    error = "--web-proxy ohne --web";
    return false;
  }
  // With --socket, ownDirectory stays empty.
  if (!pathGiven) {
    const SocketPlace place = DefaultSocketPlace();
    options.socketPath = place.path;
    options.ownDirectory = place.ownDirectory;
  }
  return true;
}

const char* UsageText() {
  // Literals are split after some umlauts because a hex escape takes in every hex digit that
  // follows: "\xbc" "b" must not become "\xbcb".
  return "Aufruf: sysopcon [--socket PFAD] [--allow BENUTZER]... [--alert PROGRAMM]\n"
         "                [--web ADRESSE:PORT --web-passphrase DATEI ...]\n"
         "  --socket PFAD      Socket, an dem die T\xc3\xbcren sich melden (sonst\n"
         "                     DOOR_SYSOP_SOCKET, $XDG_RUNTIME_DIR/tovak-sysop.sock\n"
         "                     oder ~/.tovak-sysop/sysop.sock, f\xc3\xbcr root\n"
         "                     /run/tovak-sysop/sysop.sock)\n"
         "  --allow BENUTZER   T\xc3\xbcren dieses Benutzers d\xc3\xbcrfen sich auch melden\n"
         "  --alert PROGRAMM   bei jedem Ruf und jedem Ausgang gestartet:\n"
         "                     PROGRAMM EREIGNIS KNOTEN ANRUFER GRUND PID BENUTZER\n"
         "  --web ADRESSE:PORT auch im Browser (ohne Loopback nur mit TLS)\n"
         "  --web-passphrase DATEI   der Hash der Passphrase f\xc3\xbcr --web\n"
         "  --web-cert DATEI, --web-key DATEI   Zertifikat und Schl\xc3\xbcssel (PEM)\n"
         "  --web-url URL      so erreicht der Browser die Konsole (hinter einem Proxy)\n"
         "  --web-log DATEI    Protokoll der Anmeldungen\n"
         "  --web-proxy ADRESSE   X-Forwarded-For nur von diesem Proxy glauben (mehrfach)\n"
         "  --set-passphrase DATEI   Passphrase abfragen, ihren Hash dort ablegen\n"
         "  --help, --version  diese Hilfe, die Version\n"
         "In der \xc3\x9c" "bersicht: Nummer oder Pfeile und Enter \xc3\xbc" "bernehmen eine T\xc3\xbcr, Leertaste\n"
         "sieht nur zu, a schaltet auf abwesend, q oder Strg-C beenden. Strg-] f\xc3\xbchrt\n"
         "von einer T\xc3\xbcr zur\xc3\xbc" "ck zur \xc3\x9c" "bersicht.\n";
}
