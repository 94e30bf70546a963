// The benchmark's door runs: scratch directories, make_board, the door in its
// pseudo-terminal with the caller on a socket pair, and the /proc figures of the
// door's process. State lives in the DoorRun objects only.

#include "bench/bench_door.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace bench {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kChatTableSize = 336;

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void RunMakeBoard(const std::string& program, const std::string& board) {
  std::vector<std::string> store = {program, board, "--name", "Erika Muster", "--handle", kHandle, "--baud", "38400"};
  std::vector<char*> argv;
  for (std::string& arg : store) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Its note of what it wrote would only clutter the table.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, program.c_str(), &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (started != 0) throw std::runtime_error("cannot start " + program);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("make_board failed");
}

// The sample chat screen with a block of blanks in front, `size` bytes in all: the
// door sends it byte for byte, and the screen ends up the same.
std::string PaddedScreen(const std::string& screen, std::size_t size) {
  const std::string home = "\x1b[0m\x1b[1;1H";
  if (size <= screen.size() + home.size()) return screen;
  return home + std::string(size - screen.size() - home.size(), ' ') + screen;
}

long long FieldOfStatus(int pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::stoll(line.substr(name.size() + 1));
  }
  return -1;
}

}  // namespace

DoorRun::DoorRun(const Paths& paths, const DoorSetup& setup) {
  const std::string door = scratch_.Path() + "/door";
  const std::string board = scratch_.Path() + "/board";
  fs::create_directories(door);
  for (const auto& entry : fs::directory_iterator(paths.sampleDoor)) {
    fs::copy_file(entry.path(), door + "/" + entry.path().filename().string());
  }
  fs::copy_file(paths.chatdoor, door + "/chatdoor");
  RunMakeBoard(paths.makeBoard, board);
  if (setup.noChatTime) WriteWhole(door + "/TOV_TIME.K7R", std::string(kChatTableSize, '\0'));
  if (setup.chatScreenSize > 0) {
    WriteWhole(door + "/CHAT.ANS", PaddedScreen(ReadWhole(door + "/CHAT.ANS"), setup.chatScreenSize));
  }

  int pair[2];
  const int type = setup.line == LineKind::RawRecords ? SOCK_SEQPACKET : SOCK_STREAM;
  if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, pair) != 0) {
    throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
  }
  caller_ = pair[0];
  const std::string kind = setup.line == LineKind::RawRecords ? "raw:" : "telnet:";
  PtyOptions options;
  options.program = door + "/chatdoor";
  options.args = setup.args;
  options.env = {"RA=" + board, "FOSSIL=" + kind + std::to_string(pair[1])};
  options.workingDir = door;
  options.inheritFd = pair[1];
  door_ = std::make_unique<PtyProcess>(options);
  close(pair[1]);
  fcntl(caller_, F_SETFL, fcntl(caller_, F_GETFL) | O_NONBLOCK);
}

DoorRun::~DoorRun() {
  door_.reset();
  if (caller_ >= 0) close(caller_);
}

bool DoorRun::Pump(int waitMs) {
  pollfd ready[2] = {{caller_, POLLIN, 0}, {door_->MasterFd(), POLLIN, 0}};
  if (poll(ready, 2, waitMs) <= 0) return false;
  bool got = false;
  if (ready[0].revents != 0) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = recv(caller_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) break;
      received_.append(buffer, static_cast<std::size_t>(n));
      ++records_;
      got = true;
    }
  }
  // The sysop's terminal is drained so that the door never waits on it.
  if (ready[1].revents != 0) door_->Read(0ms);
  return got;
}

bool DoorRun::WaitCaller(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done(received_)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Pump(10);
  }
  return true;
}

bool DoorRun::WaitQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto last = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - last < quiet) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (Pump(10)) last = std::chrono::steady_clock::now();
  }
  return true;
}

void DoorRun::Send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = send(caller_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      Pump(5);
    } else {
      throw std::runtime_error("the door's end of the line has closed");
    }
  }
}

int DoorRun::End() {
  Send("\x1b");
  // The closing banner is small: it fits in the socket's buffer while Wait reads the
  // terminal.
  return door_->Wait(10000ms);
}

long long CpuTicks(int pid) {
  const std::string stat = ReadWhole("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  // Field 3 (state) comes first; utime and stime are fields 14 and 15.
  std::string field;
  long long utime = -1;
  long long stime = -1;
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14) utime = std::stoll(field);
    if (number == 15) stime = std::stoll(field);
  }
  return utime < 0 || stime < 0 ? -1 : utime + stime;
}

long long RunNanoseconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long nanoseconds = -1;
  return in >> nanoseconds ? nanoseconds : -1;
}

long long ContextSwitches(int pid) {
  const long long voluntary = FieldOfStatus(pid, "voluntary_ctxt_switches");
  const long long forced = FieldOfStatus(pid, "nonvoluntary_ctxt_switches");
  return voluntary < 0 || forced < 0 ? -1 : voluntary + forced;
}

}  // namespace bench
