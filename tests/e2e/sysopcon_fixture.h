#pragma once
// The sysop console's end-to-end rig: sysopcon in a pseudo-terminal of its own (the
// sysop's terminal) listening in a socket directory, and doors started as a daemon
// starts them, each with a caller on a telnet socket pair and DOOR_CONSOLE naming the
// console's socket. One wait pumps every terminal and every caller.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/pty_process.h"
#include "tests/support/screen.h"

namespace e2e {

// A program in a pseudo-terminal and the screen that terminal shows (UTF-8).
class TerminalRun {
 public:
  explicit TerminalRun(const PtyOptions& options);
  PtyProcess& Process() { return process_; }
  // Takes what the program wrote since the last call into the screen.
  void Pump();
  const Screen& Shown() const { return screen_; }
  const std::string& Output() const { return process_.Output(); }
  bool Sees(std::string_view text) const { return ScreenHas(screen_, text); }

 private:
  PtyProcess process_;
  Screen screen_;
  std::size_t fed_ = 0;
};

// One door run: its own pseudo-terminal (which shows only what it says on standard
// error), its caller on a telnet line and the caller's screen.
class DoorRun {
 public:
  DoorRun(const PtyOptions& options, int callerFd);
  PtyProcess& Process() { return terminal_.Process(); }
  TerminalRun& Terminal() { return terminal_; }
  Caller& Remote() { return caller_; }
  const Screen& CallerScreen() const { return screen_; }
  bool CallerSees(std::string_view text) const { return ScreenHas(screen_, text); }
  void Pump();

 private:
  TerminalRun terminal_;
  Caller caller_;
  Screen screen_;
  std::size_t fed_ = 0;
};

// The sysop's console and the doors that reach it.
class ConsoleRig {
 public:
  ConsoleRig();
  Board& TheBoard() { return board_; }
  // The directory of the console's socket (owner-only, made by the test).
  const std::string& SocketDir() const { return sockets_.Path(); }
  std::string SocketPath() const { return SocketDir() + "/sysop.sock"; }

  // Starts sysopcon with --socket SocketPath() and `args`, and waits until it listens.
  TerminalRun& StartConsole(std::vector<std::string> args = {});
  TerminalRun& Console() { return *console_; }
  // Starts the door with a telnet caller and DOOR_CONSOLE=unix:SocketPath() (or
  // `console` when given); `extraEnv` adds settings; `runAsUid` >= 0 runs it as that user.
  DoorRun& StartDoor(std::vector<std::string> extraEnv = {}, int runAsUid = -1, std::string console = {});

  // Pumps the console, every door and every caller until `done` holds; false after
  // `timeout`.
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = kTimeout);
  bool ConsoleSees(std::string_view text);
  // The console's screen, each door's terminal notes and caller's screen.
  std::string Dump();

 private:
  void PumpAll();

  Board board_;
  ScratchDir sockets_;
  std::unique_ptr<TerminalRun> console_;
  std::vector<std::unique_ptr<DoorRun>> doors_;
};

// Waits for the page screen, types `reason` and waits until the wait screen's spinner
// (column 20, row 20) turns on the caller's screen: a key of the sysop now answers.
void PageTheConsole(ConsoleRig& rig, DoorRun& door, std::string_view reason);

// The name of the user `uid`.
std::string UserName(uid_t uid);

}  // namespace e2e
