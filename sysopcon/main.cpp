// sysopcon: the sysop's console for doors that run without a terminal. Reads the
// command line, makes the socket and runs the console; the socket goes at the end.

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sysopcon/console_loop.h"
#include "sysopcon/listener.h"
#include "sysopcon/options.h"
#include "sysopcon/session.h"
#include "sysopcon/web/front.h"
#include "sysopcon/web/passphrase.h"

namespace {

// The users of `names`; false with the unknown name in `error`.
bool LookUpUsers(const std::vector<std::string>& names, std::vector<uid_t>& uids, std::string& error) {
  for (const std::string& name : names) {
    // Backs the strings that `entry` points to, so it must outlive the use of `found`; only the
    // number is kept, and each round can have a fresh one.
    std::vector<char> buffer(16384);
    struct passwd entry = {};
    struct passwd* found = nullptr;
    // An unknown name is no error to getpwnam_r: it returns 0 and leaves `found` null, so both
    // results are tested. Users found before the bad name stay in `uids`.
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
      error = "unbekannter Benutzer " + name;
      return false;
    }
    uids.push_back(found->pw_uid);
  }
  return true;
}

// The web front's setup from the options: the address and port, the passphrase's hash.
bool WebSetupOf(const Options& options, WebSetup& web, std::string& error) {
  // The last colon splits, since an IPv6 address has colons of its own: "[::1]:8080" gives port
  // "8080" and address "[::1]", which loses its brackets below.
  const std::size_t colon = options.web.rfind(':');
  const std::string port = colon == std::string::npos ? std::string() : options.web.substr(colon + 1);
  char* end = nullptr;
  const long number = std::strtol(port.c_str(), &end, 10);
  // The empty port needs its own test, as strtol stops at the terminator there too. It also covers
  // a missing colon, so `colon` is a real position from here on. "80x" fails at the x, "70000" by
  // the range.
  if (port.empty() || *end != '\0' || number < 1 || number > 65535) {
    error = "--web " + options.web + ": ADRESSE:PORT erwartet";
    return false;
  }
  web.address = options.web.substr(0, colon);
  if (web.address.size() >= 2 && web.address.front() == '[' && web.address.back() == ']') {
    web.address = web.address.substr(1, web.address.size() - 2);
  }
  web.port = static_cast<unsigned short>(number);
  web.certFile = options.webCert;
  web.keyFile = options.webKey;
  web.publicUrl = options.webUrl;
  web.logFile = options.webLog;
  return PassphraseLoad(options.webPassphrase, web.passphraseHash, error);
}

// Returns 2 for a command line that cannot be used, 1 when the directory, socket or web front
// cannot be set up, else the code of the passphrase change or the console.
int Run(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "sysopcon: %s\n%s", error.c_str(), UsageText());
    return 2;
  }
  if (options.help) {
    std::fputs(UsageText(), stdout);
    return 0;
  }
  if (options.version) {
    std::puts("sysopcon " DOOR_VERSION);
    return 0;
  }
  if (!options.setPassphrase.empty()) return PassphraseSet(options.setPassphrase);
  WebSetup web;
  if (!options.web.empty() && !WebSetupOf(options, web, error)) {
    std::fprintf(stderr, "sysopcon: %s\n", error.c_str());
    return 2;
  }
  ConsoleSetup setup;
  setup.socketPath = options.socketPath;
  setup.alert = options.alert;
  if (!LookUpUsers(options.allow, setup.allowed, error)) {
    std::fprintf(stderr, "sysopcon: %s\n", error.c_str());
    return 2;
  }
  // Comes before the socket and its lock file are made, so that they never exist without the
  // handlers.
  InstallConsoleSignals();
  // Must precede ListenerOpen, which checks the socket's directory but does not make it.
  if (!options.ownDirectory.empty() && !ListenerMakeDirectory(options.ownDirectory, !options.allow.empty(), error)) {
    std::fprintf(stderr, "sysopcon: %s\n", error.c_str());
    return 1;
  }
  setup.listenFd = ListenerOpen(options.socketPath, setup.allowed, error);
  // Nothing to remove here: ListenerOpen cleans up after its own failure.
  if (setup.listenFd < 0) {
    std::fprintf(stderr, "sysopcon: %s\n", error.c_str());
    return 1;
  }
  LoopStart();
  if (!options.web.empty()) {
    setup.front = WebFrontStart(web, error);
    setup.webUrl = WebBaseUrl(web);
    if (setup.front == nullptr) {
      // The socket is already listening by now, so this exit has to remove it and the lock itself.
      ListenerRemove();
      std::fprintf(stderr, "sysopcon: %s\n", error.c_str());
      return 1;
    }
  }
  const int code = RunConsole(setup);
  if (setup.front != nullptr) WebFrontStop();
  const int endSignal = LoopEndSignal();
  LoopStop();
  ListenerRemove();
  if (endSignal != 0) {
    // Ended in order; the exit status still says by which signal.
    signal(endSignal, SIG_DFL);
    // With the default action back, a signal such as SIGTERM ends the process here, and a shell
    // reports 143 (128 + 15). All cleanup therefore stands above.
    raise(endSignal);
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
