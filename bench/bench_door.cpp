/*
 * Builds what a benchmark run needs and measures it: a scratch door and board, a line between
 * caller and program, the program in a pseudo-terminal, and its figures from /proc and strace.
 * Bytes from the caller's socket gather in DoorRun's received_ through Pump, PumpOne and
 * TakeCaller, and the waiting methods and Send keep pumping so that neither end stalls on a full
 * buffer. FloorRun does the same in small for echo_floor. The measuring functions need only a
 * process id, and report an unreadable figure as -1 or an empty map.
 */
#include "bench/bench_door.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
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

// A file that cannot be opened gives an empty string, not an exception; CpuTicks relies on this to
// return -1 for a process that has gone.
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

// Starts `store` (argv, the program first, found on PATH) with its standard output or
// error (`quietFd`) on /dev/null; 0 when it could not be started.
pid_t SpawnQuiet(std::vector<std::string> store, int quietFd) {
  // The pointers lead into the strings of `store`, which is taken by value so that they stay valid
  // and writable through the spawn; the null ends the list.
  std::vector<char*> argv;
  for (std::string& arg : store) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, quietFd, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawnp returns its error number, and `pid` means nothing after a failure, hence the 0
  // below.
  const int started = posix_spawnp(&pid, store[0].c_str(), &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  return started == 0 ? pid : 0;
}

void RunMakeBoard(const std::string& program, const std::string& board) {
  // Its note of what it wrote would only clutter the table.
  const pid_t pid =
      SpawnQuiet({program, board, "--name", "Erika Muster", "--handle", kHandle, "--baud", "38400"}, STDOUT_FILENO);
  if (pid == 0) throw std::runtime_error("cannot start " + program);
  int status = 0;
  // The board must be complete before the door starts, so this waits for the program to end; death
  // by a signal counts as failure too.
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("make_board failed");
}

// The sample chat screen with a block of blanks in front, `size` bytes in all: the
// door sends it byte for byte, and the screen ends up the same.
std::string PaddedScreen(const std::string& screen, std::size_t size) {
  // Ten bytes: colours reset, cursor to the top left. A screen of 1,000 bytes padded to 4,000 thus
  // gets 2,990 blanks. A `size` with no room for a blank returns the screen as it is, which also
  // keeps the unsigned subtraction from wrapping.
  const std::string home = "\x1b[0m\x1b[1;1H";
  if (size <= screen.size() + home.size()) return screen;
  return home + std::string(size - screen.size() - home.size(), ' ') + screen;
}

// The name must start the line and be followed by its colon, so "voluntary_ctxt_switches" does not
// match the "nonvoluntary_ctxt_switches" line. stoll skips the tab before the number. A missing
// file or field gives -1.
long long FieldOfStatus(int pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::stoll(line.substr(name.size() + 1));
  }
  return -1;
}

// With Nagle's algorithm on, a small write can be held back until earlier data is acknowledged,
// which would show up as latency.
void NoDelay(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Reads errno, so call it straight after the call that failed, before anything else can change it.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

LinePair TcpPair() {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) Fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 lets the kernel choose a free port; getsockname then writes it into `address`, which
  // connect uses below.
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    Fail("listen on 127.0.0.1");
  }
  LinePair pair;
  pair.caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The kernel completes the connection from the listen queue, so one thread can connect first and
  // accept afterwards.
  if (pair.caller < 0 || connect(pair.caller, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    Fail("connect to 127.0.0.1");
  }
  pair.program = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (pair.program < 0) Fail("accept");
  close(listener);
  NoDelay(pair.caller);
  return pair;
}

}  // namespace

LinePair MakeLine(LineKind kind) {
  if (kind == LineKind::TelnetTcp) return TcpPair();
  int pair[2];
  // SOCK_SEQPACKET keeps the bounds of each write, so one recv takes one record and Records()
  // counts the door's writes; a stream may join several writes into one read.
  const int type = kind == LineKind::RawRecords ? SOCK_SEQPACKET : SOCK_STREAM;
  if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, pair) != 0) Fail("socketpair");
  return {pair[0], pair[1]};
}

DoorRun::DoorRun(const Paths& paths, const DoorSetup& setup, const std::string& lineOptions,
                 const std::vector<std::string>& env) {
  const std::string door = scratch_.Path() + "/door";
  const std::string board = scratch_.Path() + "/board";
  fs::create_directories(door);
  // copy_file throws when the target exists or the source is a directory, so the sample door must
  // hold plain files only, and none named chatdoor or timeedit.
  for (const auto& entry : fs::directory_iterator(paths.sampleDoor)) {
    fs::copy_file(entry.path(), door + "/" + entry.path().filename().string());
  }
  fs::copy_file(paths.chatdoor, door + "/chatdoor");
  fs::copy_file(paths.timeedit, door + "/timeedit");
  RunMakeBoard(paths.makeBoard, board);
  // Both changes come after the copying, so that they replace the sample's own files.
  if (setup.noChatTime) WriteWhole(door + "/TOV_TIME.K7R", std::string(kChatTableSize, '\0'));
  if (setup.chatScreenSize > 0) {
    WriteWhole(door + "/CHAT.ANS", PaddedScreen(ReadWhole(door + "/CHAT.ANS"), setup.chatScreenSize));
  }

  PtyOptions options;
  options.program = door + "/" + setup.program;
  options.args = setup.args;
  options.env = {"RA=" + board};
  options.env.insert(options.env.end(), env.begin(), env.end());
  options.workingDir = door;
  if (setup.line != LineKind::None) {
    const LinePair pair = MakeLine(setup.line);
    caller_ = pair.caller;
    const bool raw = setup.line == LineKind::RawRecords || setup.line == LineKind::RawStream;
    const std::string kind = raw ? "raw:" : "telnet:";
    // With descriptor 7 on a raw line and `lineOptions` ",lean" this gives "FOSSIL=raw:7,lean".
    options.env.push_back("FOSSIL=" + kind + std::to_string(pair.program) + lineOptions);
    options.inheritFd = pair.program;
    door_ = std::make_unique<PtyProcess>(options);
    // While this copy stayed open, the caller's end would never see the line close when the door
    // exits.
    close(pair.program);
    // Send needs EAGAIN on a full socket: a blocking send could wait for a door that is itself
    // waiting for its output to be read.
    fcntl(caller_, F_SETFL, fcntl(caller_, F_GETFL) | O_NONBLOCK);
  } else {
    door_ = std::make_unique<PtyProcess>(options);
  }
}

DoorRun::~DoorRun() {
  door_.reset();
  if (caller_ >= 0) close(caller_);
}

bool DoorRun::Pump(int waitMs) {
  // Without a line the first entry is left out (a negative descriptor).
  pollfd ready[2] = {{caller_, POLLIN, 0}, {door_->MasterFd(), POLLIN, 0}};
  if (poll(ready, 2, waitMs) <= 0) return false;
  bool got = false;
  // A hang-up sets revents as well; TakeCaller then finds no bytes and the result stays false.
  if (ready[0].revents != 0) got = TakeCaller();
  // The sysop's terminal is drained so that the door never waits on it.
  if (ready[1].revents != 0 && !door_->Read(0ms).empty()) got = true;
  return got;
}

bool DoorRun::PumpOne(bool sysop, int waitMs) {
  pollfd ready{sysop ? door_->MasterFd() : caller_, POLLIN, 0};
  if (poll(&ready, 1, waitMs) <= 0) return false;
  return sysop ? !door_->Read(0ms).empty() : TakeCaller();
}

bool DoorRun::TakeCaller() {
  bool got = false;
  char buffer[65536];
  for (;;) {
    // No more data, a closed line and an error all end the loop alike; callers learn only whether
    // bytes came.
    const ssize_t n = recv(caller_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) break;
    received_.append(buffer, static_cast<std::size_t>(n));
    ++records_;
    got = true;
  }
  return got;
}

bool DoorRun::WaitCaller(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Tested before the first Pump, so bytes that arrived earlier count; the test sees all of
  // received_, not just the new part.
  while (!done(received_)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Pump(10);
  }
  return true;
}

bool DoorRun::WaitQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto last = std::chrono::steady_clock::now();
  // Bytes from either side restart the silence. A quiet Pump lasts 10 ms, so a `quiet` of 5 ms
  // really takes about 10.
  while (std::chrono::steady_clock::now() - last < quiet) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (Pump(10)) last = std::chrono::steady_clock::now();
  }
  return true;
}

void DoorRun::Send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a closed line into an error here instead of a SIGPIPE that would end the
    // benchmark. A stream may take only part, so `done` marks where to go on.
    const ssize_t n = send(caller_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // Taking the door's output lets a door stuck in a write get back to reading its input.
      Pump(5);
    } else {
      throw std::runtime_error("the door's end of the line has closed");
    }
  }
}

int DoorRun::End() {
  if (caller_ < 0) {
    door_->Type("\x1b");
    return door_->Wait(10000ms);
  }
  Send("\x1b");
  // The closing banner is small: it fits in the socket's buffer while Wait reads the
  // terminal.
  return door_->Wait(10000ms);
}

FloorRun::FloorRun(const Paths& paths, LineKind kind) {
  PtyOptions options;
  options.program = paths.echoFloor;
  if (kind == LineKind::None) {
    options.args = {"tty"};
    process_ = std::make_unique<PtyProcess>(options);
    // The descriptor belongs to process_; pty_ keeps the destructor from closing it.
    fd_ = process_->MasterFd();
    pty_ = true;
    // The program's first bytes tell that its terminal is raw.
    if (!process_->ReadUntil([](const std::string& out) { return out.find("raw") != std::string::npos; }, 5000ms)) {
      throw std::runtime_error("echo_floor did not start");
    }
    return;
  }
  const LinePair pair = MakeLine(kind);
  // The option belongs to the socket, not to the descriptor, so it still holds in echo_floor.
  if (kind == LineKind::TelnetTcp) NoDelay(pair.program);
  options.args = {std::to_string(pair.program)};
  options.inheritFd = pair.program;
  process_ = std::make_unique<PtyProcess>(options);
  close(pair.program);
  fd_ = pair.caller;
}

FloorRun::~FloorRun() {
  // Closing the line first gives echo_floor its end of input before its process object goes.
  if (!pty_ && fd_ >= 0) close(fd_);
  process_.reset();
}

// Uses write, not send, because fd_ may be a pseudo-terminal.
void FloorRun::Send(char byte) {
  if (write(fd_, &byte, 1) != 1) throw std::runtime_error("echo_floor has gone");
}

bool FloorRun::Pump(int waitMs) {
  pollfd ready{fd_, POLLIN, 0};
  if (poll(&ready, 1, waitMs) <= 0) return false;
  char buffer[4096];
  const ssize_t n = read(fd_, buffer, sizeof buffer);
  if (n <= 0) return false;
  received_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

std::map<std::string, long long> CountSystemCallsByName(int pid, const std::function<void()>& work) {
  ScratchDir scratch;
  const std::string file = scratch.Path() + "/strace.txt";
  const std::string pidText = std::to_string(pid);
  const pid_t tracer = SpawnQuiet({"strace", "-c", "-f", "-o", file, "-p", pidText}, STDERR_FILENO);
  if (tracer == 0) return {};
  // strace has attached once the door's status names a tracer.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // If strace may not attach, TracerPid stays 0 and the deadline ends the wait; a process that has
  // gone reads as -1 and ends the same way.
  while (FieldOfStatus(pid, "TracerPid") <= 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(tracer, SIGKILL);
      waitpid(tracer, nullptr, 0);
      return {};
    }
    usleep(10000);
  }
  work();
  // On SIGINT strace detaches and writes its summary; the file is read only after waitpid, when it
  // is complete.
  kill(tracer, SIGINT);
  int status = 0;
  waitpid(tracer, &status, 0);
  // Each line of the summary: "% time  seconds  usecs/call  calls  [errors]  name",
  // the last one's name "total".
  std::ifstream in(file);
  std::string line;
  std::map<std::string, long long> calls;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    // Skips the heading and the dashed rules. "50.00 0.000120 12 10 sendto" has five words and
    // sets calls["sendto"] to 10; an errors column makes it six, so the name is taken from the
    // end.
    if (words.size() < 5 || words[0].find_first_not_of("0123456789.") != std::string::npos) continue;
    if (words[3].find_first_not_of("0123456789") != std::string::npos) continue;
    calls[words.back()] = std::stoll(words[3]);
  }
  return calls;
}

long long CountSystemCalls(int pid, const std::function<void()>& work) {
  const std::map<std::string, long long> calls = CountSystemCallsByName(pid, work);
  const auto total = calls.find("total");
  return total == calls.end() ? -1 : total->second;
}

long long CpuTicks(int pid) {
  const std::string stat = ReadWhole("/proc/" + std::to_string(pid) + "/stat");
  // The program's name stands in parentheses and may itself hold blanks or ")", so counting starts
  // after the last one: in "42 (a) b) S 1" the first field read is "S", number 3.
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
  // The read itself decides, since a failed conversion can leave 0 in the variable, which would
  // pass for a real figure.
  return in >> nanoseconds ? nanoseconds : -1;
}

// A running total since the process started: take it before and after a window and subtract.
long long Sleeps(int pid) { return FieldOfStatus(pid, "voluntary_ctxt_switches"); }

}  // namespace bench
