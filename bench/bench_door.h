#pragma once
// One run of the built door for the benchmark: a scratch door directory with the sample
// files, a board directory written by make_board, the door in a pseudo-terminal (the
// sysop's terminal) and the caller's end of a socket pair. Owns nothing global.

#include <chrono>
#include <cstddef>
#include <functional>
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
};

struct DoorSetup {
  std::vector<std::string> args;  // "-s" for the direct chat
  LineKind line = LineKind::TelnetStream;
  bool noChatTime = false;        // a TOV_TIME.K7R of 336 zero bytes
  std::size_t chatScreenSize = 0; // > 0: CHAT.ANS padded in front to this many bytes
};

// Where the programs are: the build tree's chatdoor and make_board, the sample door.
struct Paths {
  std::string chatdoor;
  std::string makeBoard;
  std::string sampleDoor;
};

class DoorRun {
 public:
  // Builds the directories and starts the door; throws std::runtime_error on failure.
  DoorRun(const Paths& paths, const DoorSetup& setup);
  ~DoorRun();
  DoorRun(const DoorRun&) = delete;
  DoorRun& operator=(const DoorRun&) = delete;

  // Waits up to `waitMs` for the caller's socket or the terminal; takes what is there
  // from both. True when caller bytes arrived.
  bool Pump(int waitMs);
  // Pumps until `done(caller bytes)` holds; false after `timeout`.
  bool WaitCaller(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout);
  // Pumps until the caller's side has been silent for `quiet`; false after `timeout`.
  bool WaitQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout);
  // Sends bytes from the caller.
  void Send(const std::string& bytes);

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
  ScratchDir scratch_;
  std::unique_ptr<PtyProcess> door_;
  int caller_ = -1;
  std::string received_;
  std::size_t records_ = 0;
};

// utime + stime of a process in clock ticks, from /proc/PID/stat; -1 when unreadable.
long long CpuTicks(int pid);
// The process's run time in nanoseconds from /proc/PID/schedstat; -1 when unreadable.
long long RunNanoseconds(int pid);
// Voluntary plus involuntary context switches, from /proc/PID/status; -1 when unreadable.
long long ContextSwitches(int pid);

}  // namespace bench
