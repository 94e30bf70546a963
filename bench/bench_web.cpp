/*
 * Runs the console program on a pseudo-terminal with its web front on loopback, and measures its
 * wake-ups, keep-alives, key latency, CPU and memory. One console process serves every stage in
 * turn, each building on the doors and browsers of the one before: no browser, three idle
 * browsers, keys typed in turns, then the chat of 64 doors. The main thread plays the doors and
 * reads the console's terminal; each browser's WebSocket is read by a thread of its own, which
 * shares only atomic counters with it. Wake-ups and CPU are differences between readings at both
 * ends of a window.
 */
#include "bench/bench_web.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include "bench/bench_console.h"
#include "bench/bench_door.h"
#include "console_link/console_frame.h"
#include "tests/support/pty_process.h"

namespace bench {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Goes into the form body of the login as it stands, so it must keep to characters that need no
// percent-encoding, as letters and hyphens do.
constexpr const char* kPassphrase = "Messung-ohne-Ende";
constexpr int kDoors = 20;
constexpr long long kMinuteMs = 60000;
constexpr int kKeys = 300;
// The total, the first kDoors included: the chat stage attaches 44 more to the 20.
constexpr int kChatDoors = 64;
constexpr int kChatSeconds = 10;

// Its resident memory, as /proc says (VmRSS).
long long RssKiB(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    // stoll skips the blanks after the colon and stops at the unit, so the figure stays in KiB.
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

// Serves both the gaps between pings and the position within the minute, so a change of the wall
// clock disturbs neither.
long long MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The sleeps that ended in every thread of `pid`.
long long SleepsOfAllThreads(int pid) {
  // The status file of the process itself counts its main thread only, hence the walk over its
  // tasks. A thread that ends between two calls takes its count out of the later sum, so a
  // difference holds for a steady set of threads.
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  long long sum = 0;
  for (const auto& entry : std::filesystem::directory_iterator(tasks)) {
    std::ifstream in(entry.path() / "status");
    std::string line;
    while (std::getline(in, line)) {
      // Matching at the start of the line keeps out nonvoluntary_ctxt_switches, which contains the
      // same words; 24 is the length of the label with its colon.
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) sum += std::stoll(line.substr(24));
    }
  }
  return sum;
}

int FreePort() {
  asio::io_context io;
  // Port 0 lets the kernel choose. The acceptor closes on return, which leaves the number for the
  // console to bind.
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

// Reads the console's terminal for `ms` (its drawing never waits for room).
void Drain(PtyProcess& console, int ms) { console.Read(std::chrono::milliseconds(ms)); }

// Out of the minute's redraw of the overview for the next `windowMs`.
void ClearOfTheMinute(PtyProcess& console, int windowMs) {
  while (MonotonicMs() % kMinuteMs > kMinuteMs - windowMs - 2000) Drain(console, 200);
}

// Logs in as a browser and returns the session cookie.
std::string LogIn(int port) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  http::request<http::string_body> request{http::verb::post, "/", 11};
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  request.set(http::field::content_type, "application/x-www-form-urlencoded");
  request.body() = std::string("passphrase=") + kPassphrase;
  // Sets Content-Length from the body, so the body must be in place before this call.
  request.prepare_payload();
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  const std::string cookie(response[http::field::set_cookie]);
  // A login counts as accepted only with a 303 redirect that also carries a cookie.
  if (response.result() != http::status::see_other || cookie.empty()) throw std::runtime_error("web: login failed");
  // Keeps the name=value pair alone: the attributes after the first semicolon are not sent back in
  // a Cookie header.
  return cookie.substr(0, cookie.find(';'));
}

// One browser's WebSocket; a thread reads it and counts what comes.
class Socket {
 public:
  // Connects, logs in with the cookie and starts the reader, in that order: the decorator must be
  // set before the handshake whose request it fills in, and the thread starts only once the
  // handshake is done.
  Socket(int port, const std::string& cookie) : ws_(io_) {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    beast::get_lowest_layer(ws_).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true));
    ws_.set_option(websocket::stream_base::decorator([&](websocket::request_type& request) {
      request.set(http::field::cookie, cookie);
      request.set(http::field::origin, "http://" + host);
    }));
    // Runs inside ws_.read, thus on the reader thread: pings never come back from read as
    // messages, so the two counters stay apart.
    ws_.control_callback([this](websocket::frame_type kind, std::string_view) {
      if (kind != websocket::frame_type::ping) return;
      const long long now = MonotonicMs();
      const long long last = lastPingMs_.exchange(now);
      // 0 means no ping yet and -1 no gap yet. Pings at 1000, 31000 and 61500 ms give gaps of
      // 30000 and 30500, and 30000 is kept.
      if (last > 0 && (shortestGapMs_ < 0 || now - last < shortestGapMs_)) shortestGapMs_ = now - last;
      ++pings_;
    });
    ws_.handshake(host, "/console");
    ws_.text(true);
    reader_ = std::thread([this] {
      beast::flat_buffer buffer;
      boost::system::error_code failed;
      while (!failed) {
        ws_.read(buffer, failed);
        if (!failed) ++messages_;
        buffer.clear();
      }
    });
  }
  // The shutdown makes the blocked read fail, which ends the reader's loop; without it join would
  // wait for the console to close the line. The join must come before the members go, since the
  // thread uses ws_.
  ~Socket() {
    boost::system::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    reader_.join();
  }
  void Send(const std::string& text) { ws_.write(asio::buffer(text)); }
  long long Messages() const { return messages_; }
  long long Pings() const { return pings_; }
  long long ShortestGapMs() const { return shortestGapMs_; }

 private:
  // Declared before ws_, which is built on it and must be destroyed first.
  asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_;
  std::thread reader_;
  std::atomic<long long> messages_{0};
  std::atomic<long long> pings_{0};
  std::atomic<long long> lastPingMs_{0};
  std::atomic<long long> shortestGapMs_{-1};
};

// Waits for the console's key frame at door socket `fd`; false after a second.
bool KeyArrives(int fd) {
  // Waiting in poll wakes this thread as soon as bytes arrive, so no polling interval is added to
  // the measured time.
  struct pollfd ready = {fd, POLLIN, 0};
  if (poll(&ready, 1, 1000) <= 0) return false;
  char buffer[256];
  return recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0;
}

// Takes the values by copy, so the caller's order stays. The rank is rounded down: of 300 values,
// 0.5 gives index 149 (from 149.5) and 0.99 index 296. The list must not be empty, as size() - 1
// would wrap.
double Percentile(std::vector<double> values, double part) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(part * static_cast<double>(values.size() - 1))];
}

}  // namespace

WebFigures MeasureWeb(const std::string& sysopcon) {
  // Declared before the console and so destroyed after it: the passphrase hash and the door socket
  // lie in this directory.
  ScratchDir dir;
  const std::string hash = dir.Path() + "/passphrase";
  FILE* tool = popen(("'" + sysopcon + "' --set-passphrase '" + hash + "' >/dev/null").c_str(), "w");
  if (tool == nullptr) throw std::runtime_error("web: --set-passphrase did not start");
  std::fprintf(tool, "%s\n", kPassphrase);
  // Waits for the tool to exit, so the hash file is written before the console is started with it.
  if (pclose(tool) != 0) throw std::runtime_error("web: --set-passphrase failed");
  const int port = FreePort();
  const std::string path = dir.Path() + "/sysop.sock";
  PtyOptions options;
  options.program = sysopcon;
  options.args = {"--socket", path, "--web", "127.0.0.1:" + std::to_string(port), "--web-passphrase", hash};
  PtyProcess console(options);
  // The predicate ignores the output and looks for the socket file, while the terminal is still
  // being read.
  if (!console.ReadUntil([&](const std::string&) { return std::filesystem::exists(path); },
                         std::chrono::milliseconds(5000))) {
    throw std::runtime_error("web: sysopcon did not listen");
  }
  std::vector<int> fds;
  // Door n is fds[n - 1] from here on, also after the later doors are added.
  for (int i = 1; i <= kDoors; ++i) fds.push_back(AttachDoor(console, path, i));
  // Lets the drawing that the doors set off die down: stops at the first read that brings nothing,
  // after 20 reads at most.
  for (int i = 0; i < 20 && !console.Read(std::chrono::milliseconds(500)).empty(); ++i) {
  }

  WebFigures figures;
  // No browser: the web front adds nothing to the console's rest.
  constexpr int kIdleMs = 3000;
  ClearOfTheMinute(console, kIdleMs);
  long long before = SleepsOfAllThreads(console.Pid());
  auto start = std::chrono::steady_clock::now();
  Drain(console, kIdleMs);
  figures.idleSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  figures.idleWakeUps = SleepsOfAllThreads(console.Pid()) - before;

  // Three browsers on the idle overview: over 31 s, the keep-alives and nothing else.
  {
    constexpr int kBrowsers = 3;
    std::vector<std::unique_ptr<Socket>> browsers;
    for (int i = 0; i < kBrowsers; ++i) browsers.push_back(std::make_unique<Socket>(port, LogIn(port)));
    Socket& browser = *browsers[0];
    // Longer than one keep-alive period of 30 s, so a browser may see one ping or two; the
    // shortest gap tells whether two came too close together.
    constexpr int kWatchMs = 31000;
    // Whatever the console sends on connecting arrives here, ahead of the first count.
    Drain(console, 1000);
    // With this window the wait lasts while the minute stands past 27 s, so the window ends by
    // about 58 s.
    ClearOfTheMinute(console, kWatchMs);
    long long messages = 0;
    long long pings = 0;
    for (const auto& each : browsers) {
      messages += each->Messages();
      pings += each->Pings();
    }
    before = SleepsOfAllThreads(console.Pid());
    start = std::chrono::steady_clock::now();
    Drain(console, kWatchMs);
    figures.watchSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.watchWakeUps = SleepsOfAllThreads(console.Pid()) - before;
    figures.browsers = kBrowsers;
    for (const auto& each : browsers) {
      // The counts at the start minus those at the end give the negative of the growth; the sign
      // is turned below. 3 before and 6 after leave -3, which is reported as 3.
      messages -= each->Messages();
      pings -= each->Pings();
      if (each->ShortestGapMs() >= 0 && (figures.pingGapMs < 0 || each->ShortestGapMs() < figures.pingGapMs)) {
        figures.pingGapMs = each->ShortestGapMs();
      }
    }
    figures.watchMessages = -messages;
    figures.watchPings = -pings;

    // The browser takes door 1 (Enter ends the number: 10 to 19 begin with 1), the
    // terminal door 3, and they type in turns, so that both are timed under the same
    // load; each key is timed to the door's socket.
    browser.Send("K1\r");
    Drain(console, 300);
    // Needs no Enter while only 20 doors are attached: no other number up to 20 begins with 3.
    console.Type("3");
    Drain(console, 300);
    char buffer[4096];
    // Empties both door sockets of what taking the doors sent, or KeyArrives would take an old
    // frame for the first key.
    for (const int fd : {fds[0], fds[2]}) {
      while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
      }
    }
    std::vector<double> times;
    std::vector<double> terminalTimes;
    for (int i = 0; i < kKeys; ++i) {
      const char key = static_cast<char>('a' + i % 26);
      auto sent = std::chrono::steady_clock::now();
      browser.Send(std::string("K") + key);
      if (!KeyArrives(fds[0])) throw std::runtime_error("web: a browser's key did not reach the door");
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
      sent = std::chrono::steady_clock::now();
      console.Type(std::string(1, key));
      if (!KeyArrives(fds[2])) throw std::runtime_error("web: a terminal's key did not reach the door");
      terminalTimes.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
      // Reads the terminal between the timed parts, without waiting, so that the console's drawing
      // does not fill it up.
      if (i % 20 == 19) Drain(console, 0);
    }
    figures.keys = kKeys;
    figures.keyMedianMs = Percentile(times, 0.5);
    figures.keyP99Ms = Percentile(times, 0.99);
    figures.terminalKeyMedianMs = Percentile(terminalTimes, 0.5);
    figures.terminalKeyP99Ms = Percentile(terminalTimes, 0.99);
    console.Type("\x1d");

    // 64 doors chatting: each shows a line of the chat five times a second; browser 1
    // types into door 1, browser 2 into door 2, browser 3 watches door 4.
    for (int i = kDoors + 1; i <= kChatDoors; ++i) fds.push_back(AttachDoor(console, path, i));
    // Enter is needed here, since 20 to 29 begin with 2 as well.
    browsers[1]->Send("K2\r");
    browsers[2]->Send("K\x1b[B\x1b[B\x1b[B ");
    Drain(console, 500);
    const long long cpuBefore = CpuTicks(console.Pid());
    start = std::chrono::steady_clock::now();
    long long frames = 0;
    // 50 rounds of 200 ms, each with one line from each of the 64 doors: at most 3200 frames.
    for (int tick = 0; tick < kChatSeconds * 5; ++tick) {
      for (std::size_t d = 0; d < fds.size(); ++d) {
        std::string frame;
        FrameAppend(frame, kFrameOutput, "\r\nKnoten " + std::to_string(d + 1) + ": Hallo, wie geht es? " + std::to_string(tick));
        // Does not block when the console falls behind: a frame that finds no room is dropped and
        // left out of the count.
        if (send(fds[d], frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0) ++frames;
        // Takes in the keys that the console passes on, so the door sockets do not fill.
        while (recv(fds[d], buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
      }
      browsers[0]->Send(std::string("K") + static_cast<char>('a' + tick % 26));
      browsers[1]->Send(std::string("K") + static_cast<char>('a' + tick % 26));
      Drain(console, 200);
    }
    figures.chatSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Ticks to seconds, then to a share of one core over the measured time, which runs longer than
    // the nominal 10 s. At 100 ticks a second, 80 ticks in 10 s are 8 %.
    figures.chatCpuPercent = 100.0 * static_cast<double>(CpuTicks(console.Pid()) - cpuBefore) /
                             static_cast<double>(sysconf(_SC_CLK_TCK)) / figures.chatSeconds;
    figures.chatRssKiB = RssKiB(console.Pid());
    figures.chatDoors = static_cast<int>(fds.size());
    figures.chatFrames = frames;
  }
  // The browsers went with the block above, their threads joined, while the console was still
  // running; the doors leave next and the console is told to quit last.
  for (int fd : fds) close(fd);
  console.Type("q");
  console.Wait(std::chrono::milliseconds(5000));
  return figures;
}

}  // namespace bench
