// Pseudo-terminal runner for end-to-end tests: forkpty, exec, collect output, wait.

#include "tests/support/pty_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::chrono::steady_clock::time_point Deadline(std::chrono::milliseconds wait) {
  return std::chrono::steady_clock::now() + wait;
}

// Never negative, because poll takes a negative timeout as "wait forever". Less than a whole
// millisecond counts as 0, which the callers read as expired.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

// Starts the program on a new pseudo-terminal and leaves the parent with its master end. A failed
// fork throws; a failure in the child shows only as an exit code from Wait: 126 when user or
// directory could not be set, 127 when the program could not be executed.
PtyProcess::PtyProcess(const PtyOptions& options) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(options.columns);
  size.ws_row = static_cast<unsigned short>(options.rows);

  std::vector<std::string> argStore;
  argStore.push_back(options.program);
  for (const auto& a : options.args) argStore.push_back(a);
  std::vector<std::string> envStore = options.env;
  const char* path = std::getenv("PATH");
  envStore.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
  bool hasLang = false;
  for (const auto& e : envStore) hasLang = hasLang || e.rfind("LANG=", 0) == 0;
  if (!hasLang) envStore.push_back("LANG=C.UTF-8");
  envStore.push_back("TERM=xterm");

  // The pointers below lead into the strings of the two stores, so both must be complete by now: a
  // later push_back could move the strings. execve needs each list closed by a null pointer.
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Looked up before the fork: the child makes system calls only.
  gid_t runAsGid = 0;
  if (options.runAsUid >= 0) {
    const passwd* user = getpwuid(static_cast<uid_t>(options.runAsUid));
    // A user number without a passwd entry gets the group of the same number.
    runAsGid = user != nullptr ? user->pw_gid : static_cast<gid_t>(options.runAsUid);
  }

  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
  if (pid_ == 0) {
    // The user changes last: once setuid has given up root, the groups could no longer be set.
    if (options.runAsUid >= 0 &&
        (setgroups(0, nullptr) != 0 || setgid(runAsGid) != 0 || setuid(static_cast<uid_t>(options.runAsUid)) != 0)) {
      _exit(126);
    }
    if (!options.workingDir.empty() && chdir(options.workingDir.c_str()) != 0) _exit(126);
    // Close every inherited descriptor but the terminal and the line handed down.
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != options.inheritFd) close(fd);
    }
    if (options.inheritFd >= 0) {
      int flags = fcntl(options.inheritFd, F_GETFD);
      // With close-on-exec still set, execve would close the caller's line.
      fcntl(options.inheritFd, F_SETFD, flags & ~FD_CLOEXEC);
    }
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve failed. _exit skips the exit handlers and stdio buffers that the
    // child copied from the test process.
    _exit(127);
  }
  // Non-blocking, so that Type and Read get EAGAIN and wait in poll with a limit instead of
  // hanging in write or read.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyProcess::~PtyProcess() {
  // A child already reaped is left alone, since its process number may belong to another process
  // by now. Otherwise waitpid after the kill keeps a zombie from staying behind.
  if (!ended_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  if (master_ >= 0) close(master_);
}

// The terminal may take only part of the bytes; `done` marks where the next write goes on. A full
// terminal is polled in steps of 50 ms, and any other error drops the rest.
void PtyProcess::Type(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return;
    } else {
      pollfd p{master_, POLLOUT, 0};
      poll(&p, 1, 50);
    }
  }
}

// Keeps collecting until `wait` is over, even when bytes have already come; only a closed terminal
// or a read error ends it sooner.
std::string PtyProcess::Read(std::chrono::milliseconds wait) {
  std::string fresh;
  auto deadline = Deadline(wait);
  for (;;) {
    pollfd p{master_, POLLIN, 0};
    int ready = poll(&p, 1, MillisecondsLeft(deadline));
    if (ready > 0) {
      char buffer[4096];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) {
        fresh.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      break;  // EIO: the program closed its terminal
    }
    if (MillisecondsLeft(deadline) == 0) break;
  }
  // Kept here as well, so ReadUntil and Output see bytes no matter which call read them.
  output_ += fresh;
  return fresh;
}

// `done` judges all output since the start, so text read earlier can satisfy it at once, without
// another read.
bool PtyProcess::ReadUntil(const std::function<bool(const std::string&)>& done,
                           std::chrono::milliseconds timeout) {
  auto deadline = Deadline(timeout);
  while (!done(output_)) {
    if (MillisecondsLeft(deadline) == 0) return false;
    std::string fresh = Read(std::chrono::milliseconds(std::min(20, MillisecondsLeft(deadline))));
    // The program has ended and its terminal is silent: nothing more can come, so the last check
    // decides without waiting for the timeout.
    if (fresh.empty() && ended_) return done(output_);
    if (fresh.empty() && !ended_) {
      int status = 0;
      // A child can be reaped only once, so its status is stored for Wait, and `ended_` keeps Wait
      // and the destructor from asking again.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        status_ = status;
        Read(std::chrono::milliseconds(50));
      }
    }
  }
  return true;
}

// Reads between the checks, because a program whose terminal is full would block in its write and
// never end. If ReadUntil has already seen the end, the loop is skipped and the stored status is
// used.
int PtyProcess::Wait(std::chrono::milliseconds timeout) {
  auto deadline = Deadline(timeout);
  while (!ended_) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      ended_ = true;
      status_ = status;
      break;
    }
    if (MillisecondsLeft(deadline) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
      ended_ = true;
      Read(std::chrono::milliseconds(20));
      return -1;
    }
    Read(std::chrono::milliseconds(20));
  }
  Read(std::chrono::milliseconds(30));
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  // A program ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
  return -1;
}

void PtyProcess::Signal(int signal) { kill(pid_, signal); }

std::string BuiltProgram(std::string_view name) {
  return std::string(DOOR_BUILD_DIR) + "/" + std::string(name);
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "door-test-XXXXXX").string();
  // mkdtemp replaces the X's within the string itself, so `pattern` holds the real name
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Read-only files a test made must not stop the clean-up.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    // An entry is handled before the iterator descends into it, so a directory regains its access
    // rights before its contents are listed.
    chmod(entry.path().c_str(), 0755);
  }
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::Write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(path_ + "/" + std::string(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file reads as an empty string; Exists tells the two apart.
std::string ScratchDir::Read(std::string_view name) const {
  std::ifstream in(path_ + "/" + std::string(name), std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool ScratchDir::Exists(std::string_view name) const {
  return std::filesystem::exists(path_ + "/" + std::string(name));
}

// Creates missing parents too, which Write needs for names with a slash; an existing directory is
// no error.
void ScratchDir::MakeDir(std::string_view name) const {
  std::filesystem::create_directories(path_ + "/" + std::string(name));
}
