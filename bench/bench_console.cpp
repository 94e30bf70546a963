/*
 * Plays many silent doors against one console process in a pseudo-terminal and counts how often
 * that process goes to sleep and wakes again. The console is started first; once its socket file
 * exists, the doors are attached one after another and each must be greeted in full. After the
 * drawing has settled, the sleep counter is read before and after one window, and the difference
 * is the result. The door sockets stay open until both readings are taken, so their closing falls
 * outside the window.
 */
#include "bench/bench_console.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench/bench_door.h"
#include "console_link/console_frame.h"
#include "tests/support/pty_process.h"

namespace bench {
namespace {

constexpr long long kMinuteMs = 60000;

long long MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string Event(std::string_view name, std::string_view first, std::string_view second) {
  std::string payload(name);
  payload += kFieldSeparator;
  payload += first;
  payload += kFieldSeparator;
  payload += second;
  std::string frame;
  FrameAppend(frame, kFrameEvent, payload);
  return frame;
}

}  // namespace

int AttachDoor(PtyProcess& console, const std::string& path, int number) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("console: cannot attach door " + std::to_string(number));
  }
  // Greeting and both events leave in one send. Door 3 reports 100003 and 3, then "Anrufer 3" and
  // "H3", so the doors differ from each other.
  const std::string hello = DoorHello() + Event("door", std::to_string(100000 + number), std::to_string(number)) +
                            Event("call", std::string("Anrufer ").append(std::to_string(number)),
                                  std::string("H").append(std::to_string(number)));
  if (send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size())) {
    throw std::runtime_error("console: door " + std::to_string(number) + " could not greet");
  }
  const std::string want = ConsoleHello();
  std::string got;
  const long long deadline = MonotonicMs() + 5000;
  // Read paces the loop while recv never blocks. An error such as "nothing yet" is tried again
  // until the deadline; zero means the console closed the connection.
  while (got.size() < want.size() && MonotonicMs() < deadline) {
    console.Read(std::chrono::milliseconds(10));
    char buffer[64];
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0) break;
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
  }
  if (got != want) throw std::runtime_error("console: door " + std::to_string(number) + " was not greeted");
  return fd;
}

ConsoleIdle MeasureConsoleIdle(const std::string& sysopcon, int doors, int windowMs) {
  ScratchDir dir;
  const std::string path = dir.Path() + "/sysop.sock";
  PtyOptions options;
  options.program = sysopcon;
  options.args = {"--socket", path};
  PtyProcess console(options);
  if (!console.ReadUntil([&](const std::string&) { return std::filesystem::exists(path); },
                         std::chrono::milliseconds(5000))) {
    throw std::runtime_error("console: sysopcon did not listen");
  }
  std::vector<int> fds;
  for (int i = 1; i <= doors; ++i) fds.push_back(AttachDoor(console, path, i));
  // The blank after the 1 keeps "Anrufer 10" from matching. Only the first door is looked for, so
  // `doors` must be at least 1.
  if (console.Output().find("Anrufer 1 ") == std::string::npos) {
    throw std::runtime_error("console: the overview did not show the doors");
  }
  // At rest: nothing drawn for half a second, and the window clear of the minute's redraw.
  for (int i = 0; i < 20 && !console.Read(std::chrono::milliseconds(500)).empty(); ++i) {
  }
  while (MonotonicMs() % kMinuteMs > kMinuteMs - windowMs - 1000) console.Read(std::chrono::milliseconds(200));

  ConsoleIdle idle;
  idle.doors = doors;
  const long long before = Sleeps(console.Pid());
  const auto start = std::chrono::steady_clock::now();
  console.Read(std::chrono::milliseconds(windowMs));
  idle.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long long after = Sleeps(console.Pid());
  // Checked before the subtraction: two failed readings of -1 would otherwise give 0, a perfect
  // result.
  if (before < 0 || after < 0) throw std::runtime_error("console: /proc unreadable");
  idle.wakeUps = after - before;
  for (int fd : fds) close(fd);
  console.Type("q");
  console.Wait(std::chrono::milliseconds(5000));
  return idle;
}

}  // namespace bench
