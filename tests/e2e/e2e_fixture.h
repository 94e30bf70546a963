#pragma once
// The end-to-end tests' common ground: a board built in a scratch directory (the door
// directory with the sample files and copies of the built programs, the system
// directory with the caller's EXITINFO.BBS), the caller's end of the line on a socket,
// and a session that runs the door in a pseudo-terminal and reads both screens.

#include <termios.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/pty_process.h"
#include "tests/support/screen.h"

namespace e2e {

using namespace std::chrono_literals;

// Long enough for a loaded machine; every wait ends as soon as its condition holds.
constexpr std::chrono::milliseconds kTimeout = 6000ms;

// The caller that the board's drop file names, the seed of its other bytes, and the
// board's user.
constexpr std::string_view kCallerName = "Erika Muster";
constexpr std::string_view kCallerHandle = "Eri";
constexpr unsigned kDropSeed = 7;
constexpr int kBoardUser = 65534;  // nobody: a user other than root on every system

// A board in a scratch directory: `door/` holds the sample door files and copies of
// chatdoor and timeedit (so the programs find their files beside themselves), `board/`
// holds EXITINFO.BBS for a remote caller at 38400 bit/s.
class Board {
 public:
  Board();
  std::string DoorDir() const { return scratch_.Path() + "/door"; }
  std::string HomePath() const { return DoorDir() + "/"; }
  std::string RaDir() const { return scratch_.Path() + "/board"; }
  std::string Program(std::string_view name) const { return HomePath() + std::string(name); }

  std::string ReadDoorFile(std::string_view name) const;
  void WriteDoorFile(std::string_view name, std::string_view bytes) const;
  void RemoveDoorFile(std::string_view name) const;
  bool DoorFileExists(std::string_view name) const;
  // Sets the value on the line of `keyword` in TOVAK.CFG.
  void SetConfig(std::string_view keyword, std::string_view value) const;
  // Takes the line of `keyword` out of TOVAK.CFG.
  void DropConfig(std::string_view keyword) const;

  std::string DropFile() const;
  void WriteDropFile(std::string_view bytes);
  // The drop file as this test wrote it last.
  const std::string& DropFileWritten() const { return dropFile_; }

  // The board's environment for the door: RA, and FOSSIL unless `fossil` is empty.
  std::vector<std::string> Env(std::string_view fossil) const;

  // Sets the board up for its own user, as a real board is: when the tests run as root,
  // the door directory with everything in it and the drop file are given to
  // kBoardUser, and the result is that user for Session to run the programs as; the
  // board directory stays root's. Without root nothing changes and the result is -1
  // (the test's own user).
  int ForBoardUser() const;

 private:
  ScratchDir scratch_;
  std::string dropFile_;
};

// The caller's end of the line: a connected socket, non-blocking. On a telnet line the
// commands are kept apart from the data (an escaped IAC IAC is the data byte 255).
class Caller {
 public:
  Caller(int fd, bool telnet);
  ~Caller();
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  // Sends bytes exactly as given.
  void Send(std::string_view wire);
  // Takes what has arrived; notes when the door's end has closed.
  void Pump();
  // Closes the caller's end: the hang-up.
  void HangUp();
  const std::string& Data() const { return data_; }
  const std::string& Commands() const { return commands_; }
  const std::string& Wire() const { return wire_; }
  bool Closed() const { return closed_; }

 private:
  void Decode(unsigned char byte);

  int fd_;
  bool telnet_;
  bool closed_ = false;
  std::string wire_;
  std::string data_;
  std::string commands_;
  std::string command_;  // the telnet command being read
};

// TelnetUtf8Input: the caller types UTF-8 and reads code page 437 (,utf8in).
enum class Line { None, Telnet, TelnetUtf8, TelnetUtf8Input, Raw, Listen };

// One run of a built program as a board runs it: the sysop's terminal is the
// pseudo-terminal, the caller is a socket (a socket pair handed down, or a TCP
// connection to the door's listening port). Both screens follow what arrives.
// `extraEnv` adds "NAME=value" to the board's environment or replaces NAME there; a
// bare "NAME" takes the variable away.
class Session {
 public:
  // `runAsUid` >= 0 runs the program as that user (see Board::ForBoardUser).
  Session(const Board& board, std::string_view program, std::vector<std::string> args, e2e::Line line,
          std::vector<std::string> extraEnv = {}, int runAsUid = -1);
  PtyProcess& Door() { return *door_; }
  Caller& Remote() { return *caller_; }
  bool HasCaller() const { return caller_ != nullptr; }

  // Pumps both ends until `done` holds; false after `timeout`.
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = kTimeout);
  bool SysopSees(std::string_view text);
  bool CallerSees(std::string_view text);
  bool WaitSysop(std::string_view text, std::chrono::milliseconds timeout = kTimeout);
  bool WaitCaller(std::string_view text, std::chrono::milliseconds timeout = kTimeout);
  // Waits until the chat screen is up on both ends, down to the caller's handle, its
  // last text: the chat has then made its one check for a waiting key, so a key typed
  // from now on reaches a pane.
  bool WaitChat();
  // Presses a key with `press` until `done` holds, waiting `interval` between presses:
  // for screens that drop the keys which came before their last check.
  bool PressUntil(const std::function<void()>& press, const std::function<bool()>& done,
                  std::chrono::milliseconds interval = 1000ms);
  // The screens as they stand now.
  const Screen& Sysop();
  const Screen& CallerScreen();
  // Waits for the end and returns the exit code (-1 when it did not end in time).
  int End(std::chrono::milliseconds timeout = kTimeout);
  // Both screens and the caller's commands, for failure messages.
  std::string Dump();

 private:
  void Update();

  std::unique_ptr<PtyProcess> door_;
  std::unique_ptr<Caller> caller_;
  bool callerUtf8_ = false;
  Screen sysop_;
  Screen caller_screen_;
  std::size_t sysopFed_ = 0;
  std::size_t callerFed_ = 0;
};

// "" when `after` equals `before`, else the changed offsets with their bytes.
std::string ByteChanges(std::string_view before, std::string_view after);
// True when some row of `screen` holds `text` (UTF-8).
bool ScreenHas(const Screen& screen, std::string_view text);
// The modes of a new pseudo-terminal, as the door's terminal had them before it started.
termios FreshTerminalModes();
bool SameModes(const termios& a, const termios& b);
// A TCP port on 127.0.0.1 that was free a moment ago.
int FreePort();

}  // namespace e2e
