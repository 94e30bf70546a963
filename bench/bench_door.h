#pragma once
// One run of the built door (or time editor) for the benchmark: a scratch door
// directory with the sample files, a board directory written by make_board, the
// program in a pseudo-terminal (the sysop's terminal) and the caller's end of a socket
// pair or a TCP connection, and the /proc figures of the program's process; and the
// same for the minimal echo program that gives the floor of key-to-echo latency. Owns
// nothing global: state lives in the DoorRun objects.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/pty_process.h"

namespace bench {

// The caller's handle: written last on the chat screen, so its arrival means the
// screen is complete.
constexpr const char* kHandle = "Bench";

// How the caller's line is handed to the door.
enum class LineKind {
  TelnetStream,  // FOSSIL=telnet:FD on a stream socket pair
  RawRecords,    // FOSSIL=raw:FD on a SOCK_SEQPACKET pair: each door write is one record
  TelnetTcp,     // FOSSIL=telnet:FD on a TCP connection over loopback
  RawStream,     // FOSSIL=raw:FD on a stream socket pair
  None,          // no line (the time editor)
};

// The caller's and the program's ends of a new line of `kind` (TCP: a connection over
// 127.0.0.1, Nagle off on the caller's end). Throws std::runtime_error on failure.
struct LinePair {
  int caller = -1;
  int program = -1;
};
LinePair MakeLine(LineKind kind);

// What one run starts: which program, with which arguments, on which line.
struct DoorSetup {
  std::vector<std::string> args;  // "-s" for the direct chat
  std::string program = "chatdoor";  // or "timeedit"
  LineKind line = LineKind::TelnetStream;
  bool noChatTime = false;        // a TOV_TIME.K7R of 336 zero bytes
  std::size_t chatScreenSize = 0; // > 0: CHAT.ANS padded in front to this many bytes
};

// Where the programs are: the build tree's chatdoor and make_board, the sample door.
struct Paths {
  std::string chatdoor;
  std::string timeedit;
  std::string makeBoard;
  std::string sampleDoor;
  std::string echoFloor;
};

// One running program with its directories, its pseudo-terminal and its line.
class DoorRun {
 public:
  // Builds the directories and starts the door, `lineOptions` appended to its FOSSIL
  // setting (",lean") and `env` ("NAME=value") to its environment; throws
  // std::runtime_error on failure.
  DoorRun(const Paths& paths, const DoorSetup& setup, const std::string& lineOptions = "",
          const std::vector<std::string>& env = {});
  ~DoorRun();
  DoorRun(const DoorRun&) = delete;
  DoorRun& operator=(const DoorRun&) = delete;

  // Waits up to `waitMs` for the caller's socket or the terminal; takes what is there
  // from both. True when bytes arrived on either.
  bool Pump(int waitMs);
  // Pumps until `done(caller bytes)` holds; false after `timeout`.
  bool WaitCaller(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout);
  // Pumps until both sides have been silent for `quiet`; false after `timeout`.
  bool WaitQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout);
  // Sends bytes from the caller.
  void Send(const std::string& bytes);
  // Types bytes at the sysop's keyboard.
  void Type(const std::string& bytes) { door_->Type(bytes); }
  // Everything the sysop's terminal has shown so far.
  const std::string& SysopOutput() const { return door_->Output(); }
  // Waits up to `waitMs` for one side only (the caller's socket, or the sysop's
  // terminal) and takes what it has: the echo of a key is timed without the other side.
  bool PumpOne(bool sysop, int waitMs);

  int Pid() const { return door_->Pid(); }
  int CallerFd() const { return caller_; }
  PtyProcess& Door() { return *door_; }
  // Everything the caller has received, and how many reads (records) it took.
  std::string& Received() { return received_; }
  std::size_t Records() const { return records_; }
  // Ends the door with ESC from the caller, which leaves each of the benchmark's waits;
  // returns its exit code, -1 when it had to be killed.
  int End();

 private:
  bool TakeCaller();

  ScratchDir scratch_;
  std::unique_ptr<PtyProcess> door_;
  int caller_ = -1;
  std::string received_;
  std::size_t records_ = 0;
};

// The minimal echo program, `echo_floor`: on a line of `kind` (read, write back, nothing
// else), or with `kind` None in a pseudo-terminal of its own, raw.
class FloorRun {
 public:
  FloorRun(const Paths& paths, LineKind kind);
  ~FloorRun();
  FloorRun(const FloorRun&) = delete;
  FloorRun& operator=(const FloorRun&) = delete;
  // Sends one byte to it; waits up to `waitMs` for bytes back and takes them.
  void Send(char byte);
  bool Pump(int waitMs);
  const std::string& Received() const { return received_; }
  int Pid() const { return process_->Pid(); }

 private:
  std::unique_ptr<PtyProcess> process_;
  int fd_ = -1;      // the benchmark's end (a socket, or the pseudo-terminal's master)
  bool pty_ = false;
  std::string received_;
};

// The number of system calls a process makes while `work` runs, counted by strace;
// -1 when strace cannot attach (not installed, not allowed).
long long CountSystemCalls(int pid, const std::function<void()>& work);
// The same, by the system call's name ("sendto", "write", ... and "total"); empty when
// strace cannot attach.
std::map<std::string, long long> CountSystemCallsByName(int pid, const std::function<void()>& work);

// utime + stime of a process in clock ticks, from /proc/PID/stat; -1 when unreadable.
long long CpuTicks(int pid);
// The process's run time in nanoseconds from /proc/PID/schedstat; -1 when unreadable.
long long RunNanoseconds(int pid);
// Voluntary context switches, from /proc/PID/status: each time the process went to
// sleep in a wait (a write that only hands the CPU to its reader is not counted);
// -1 when unreadable.
long long Sleeps(int pid);

}  // namespace bench
