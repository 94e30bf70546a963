#pragma once
// The console's settings from its command line (--socket PATH, --allow USER repeatable,
// --alert CMD, the web front's --web ADDRESS:PORT, --web-passphrase FILE, --web-cert
// FILE, --web-key FILE, --web-url URL, --web-log FILE, --web-proxy ADDRESS repeatable,
// and --set-passphrase FILE; each also as --name=value) and environment: the socket
// path, the other users whose doors may attach, the alert program, the web front.
// Holds no state.

#include <string>
#include <vector>

// The settings as the command line gave them; help and version end the console early.
struct Options {
  std::string socketPath;
  std::string ownDirectory;        // the default socket's directory, the console's to make
  std::vector<std::string> allow;  // user names besides our own whose doors may attach
  std::string alert;               // program started at each page and outcome; empty: none
  std::string web;                 // ADDRESS:PORT of the web front; empty: none
  std::string webPassphrase;       // the file with the passphrase's hash
  std::string webCert;             // TLS certificate chain and key (PEM files)
  std::string webKey;
  std::string webUrl;              // how browsers reach the web front, when not directly
  std::string webLog;              // the web logins' log
  std::vector<std::string> webProxies;  // numeric addresses whose X-Forwarded-For is believed
  std::string setPassphrase;       // set the passphrase into this file and end
  bool help = false;
  bool version = false;
};

// Reads `sysopcon [--socket PATH] [--allow USER]... [--alert CMD] [--web ...]`; false
// with the reason in `error` for a command line it does not understand, or web options
// that do not go together (--web off loopback without TLS among them). Without --socket the path is the default place both sides
// share (console_link/socket_place.h).
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);
// The usage text, one line per option.
const char* UsageText();
