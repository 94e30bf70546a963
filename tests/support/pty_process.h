#pragma once
// Runs a built program as a board would: in a pseudo-terminal of its own (the sysop's
// terminal), with a chosen environment and working directory, and optionally one end
// of a socket pair handed down as the caller's line. Collects everything the program
// writes to its terminal and reports how it ended.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// What to start, with what, where.
struct PtyOptions {
  std::string program;                 // full path of the executable
  std::vector<std::string> args;       // parameters after parameter 0
  std::vector<std::string> env;        // "NAME=value"; the process gets these and PATH, LANG
  std::string workingDir;              // empty: the test's own
  int inheritFd = -1;                  // kept open in the child under the same number
  int runAsUid = -1;                   // >= 0: the child runs as this user (and its group)
  int columns = 80;
  int rows = 25;
};

// One started program and the master end of its pseudo-terminal.
class PtyProcess {
 public:
  explicit PtyProcess(const PtyOptions& options);
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Types bytes at the sysop's keyboard.
  void Type(std::string_view bytes);
  // Reads what the program wrote for up to `wait`; returns the new bytes.
  std::string Read(std::chrono::milliseconds wait);
  // Reads until `done(all output so far)` holds or `timeout` passes; true when it held.
  bool ReadUntil(const std::function<bool(const std::string&)>& done,
                 std::chrono::milliseconds timeout);
  // Waits for the program to end and returns its exit code (128 + signal for a signal),
  // or -1 when it had not ended within `timeout` (it is then killed).
  int Wait(std::chrono::milliseconds timeout);
  // Sends a signal to the program.
  void Signal(int signal);
  // Everything the program wrote so far.
  const std::string& Output() const { return output_; }
  // The pseudo-terminal's controlling side, e.g. for tcgetattr on the slave's modes.
  int MasterFd() const { return master_; }
  int Pid() const { return pid_; }

 private:
  int master_ = -1;
  int pid_ = -1;
  int status_ = -1;
  bool ended_ = false;
  std::string output_;
};

// The path of a program built into the top of the build tree, e.g. "chatdoor".
std::string BuiltProgram(std::string_view name);
// A new empty directory for one test; removed with everything in it by the destructor.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& Path() const { return path_; }
  // Writes a file below the directory (parent directories must exist).
  void Write(std::string_view name, std::string_view bytes) const;
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;
  void MakeDir(std::string_view name) const;

 private:
  std::string path_;
};
