#pragma once
// The console's settings from its command line (--socket PATH, --allow USER repeatable,
// --alert CMD, each also as --name=value) and environment: the socket path, the other
// users whose doors may attach, the alert program. Holds no state.

#include <string>
#include <vector>

// The settings as the command line gave them; help and version end the console early.
struct Options {
  std::string socketPath;
  std::string ownDirectory;        // the default socket's directory, the console's to make
  std::vector<std::string> allow;  // user names besides our own whose doors may attach
  std::string alert;               // program started at each page and outcome; empty: none
  bool help = false;
  bool version = false;
};

// Reads `sysopcon [--socket PATH] [--allow USER]... [--alert CMD]`; false with the
// reason in `error` for a command line it does not understand. Without --socket the
// path is the default place both sides share (console_link/socket_place.h).
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);
// The usage text, one line per option.
const char* UsageText();
