// The console's loop over the listening socket, the attached door and the sysop's
// keyboard. Door bytes go to the screen, PC key bytes to the door, nothing else
// crosses the socket. State: the setup, the attached door and its peer.

#include "sysopcon/session.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sysopcon/alert.h"
#include "sysopcon/caller_name.h"
#include "sysopcon/listener.h"
#include "sysopcon/sysop_terminal.h"
#include "terminal/key_decode.h"
#include "terminal/raw_mode.h"

namespace {

struct State {
  ConsoleSetup setup;
  int doorFd = -1;  // the attached door, -1 while idle
  Peer door;
  bool quit = false;
};
State state;

void EndBySignal(int number) {
  SysopTerminalRestore();
  ListenerRemove();
  signal(number, SIG_DFL);
  raise(number);
}

// Only wakes the wait, so that ended alert programs are reaped.
void ChildEnded(int) {}

void ShowIdle() {
  SysopTerminalSay("Warte auf einen Anruf an " + state.setup.socketPath + " (q oder Strg-C beendet)");
}

bool Allowed(uid_t uid) {
  if (uid == getuid()) return true;
  return std::find(state.setup.allowed.begin(), state.setup.allowed.end(), uid) != state.setup.allowed.end();
}

std::string DoorName(const Peer& peer) {
  return "T\xc3\xbcr " + std::to_string(peer.pid) + " von " + peer.user;
}

// While a call runs the note goes to the last row, so the door's screen stays whole.
void Say(const std::string& line) {
  if (state.doorFd >= 0) {
    SysopTerminalNote(line);
  } else {
    SysopTerminalSay(line);
  }
}

void Attach(int fd, const Peer& peer) {
  state.doorFd = fd;
  state.door = peer;
  SysopTerminalNewCall();
  SysopTerminalRaw("\a");
  SysopTerminalSay("--- Anruf: " + DoorName(peer) + " ---");
  if (state.setup.alert.empty()) return;
  // At the door's start-up the caller has not typed a page reason yet: it goes empty.
  const std::string why = AlertStart(state.setup.alert, DoorCallerName(peer.pid, peer.uid), "", peer.pid, peer.user);
  if (!why.empty()) SysopTerminalSay("--- Alarm " + state.setup.alert + ": " + why + " ---");
}

void EndCall() {
  close(state.doorFd);
  state.doorFd = -1;
  SysopTerminalRaw("\x1b[0m\x1b[?25h\r\n");
  SysopTerminalSay("--- Anruf beendet ---");
  ShowIdle();
}

void AcceptDoors() {
  Peer peer;
  int fd;
  while ((fd = ListenerAccept(state.setup.listenFd, peer)) >= 0) {
    if (!Allowed(peer.uid)) {
      close(fd);
      Say("--- Abgewiesen: " + DoorName(peer) + ", fremder Benutzer ---");
    } else if (state.doorFd >= 0) {
      close(fd);
      Say("--- Abgewiesen: " + DoorName(peer) + ", es l\xc3\xa4uft schon ein Anruf ---");
    } else {
      Attach(fd, peer);
    }
  }
}

void TakeDoorOutput() {
  char bytes[4096];
  while (true) {
    const ssize_t got = read(state.doorFd, bytes, sizeof bytes);
    if (got > 0) {
      SysopTerminalShowDoor(bytes, static_cast<int>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return;
    EndCall();
    return;
  }
}

void HandleKeys(const std::string& keys) {
  if (keys.empty()) return;
  if (state.doorFd >= 0) {
    // A door that is gone shows as the end of its output; the keys are then lost.
    ssize_t ignored = send(state.doorFd, keys.data(), keys.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
    return;
  }
  if (keys.find_first_of("qQ\x03") != std::string::npos) state.quit = true;
}

}  // namespace

void InstallConsoleSignals() {
  CatchFatalSignals(EndBySignal);
  struct sigaction child = {};
  child.sa_handler = ChildEnded;
  sigemptyset(&child.sa_mask);
  sigaction(SIGCHLD, &child, nullptr);
}

int RunConsole(const ConsoleSetup& setup) {
  state = State{};
  state.setup = setup;
  SysopTerminalStart();
  ShowIdle();
  while (!state.quit) {
    AlertReap();
    struct pollfd ready[3];
    const int keyFd = SysopTerminalKeyFd();
    ready[0] = {state.setup.listenFd, POLLIN, 0};
    ready[1] = {keyFd, POLLIN, 0};
    ready[2] = {state.doorFd, POLLIN, 0};
    const int n = poll(ready, 3, SysopTerminalKeyPending() ? kKeyEscapeWaitMs : -1);
    if (n < 0) continue;  // a signal; an ended alert program is reaped above
    std::string keys;
    if (n == 0) SysopTerminalExpireKeys(keys);
    if (state.doorFd >= 0 && ready[2].revents != 0) TakeDoorOutput();
    if (keyFd >= 0 && ready[1].revents != 0 && !SysopTerminalReadKeys(keys)) state.quit = true;
    HandleKeys(keys);
    if (ready[0].revents != 0) AcceptDoors();
  }
  if (state.doorFd >= 0) close(state.doorFd);
  SysopTerminalSay("sysopcon beendet.");
  SysopTerminalRestore();
  return 0;
}
