// The browser for the end-to-end tests: browser_driver.py in a child with two pipes.

#include "tests/e2e/browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace e2e {
namespace {

// Two lowercase digits stand for each byte, so "a b" becomes "612062" and no space or line end
// inside an argument can split a command line. The casts keep bytes from 0x80 up from giving a
// negative index.
std::string Hex(const std::string& text) {
  static const char* const kDigits = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

// Takes the digits in pairs, "4f4b" giving "OK"; an odd last digit is dropped.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

}  // namespace

std::string ChromiumPath() {
  for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return std::string();
}

Browser::Browser(std::function<void()> pump) : pump_(std::move(pump)) {
  int in[2], out[2];
  // Close-on-exec keeps the driver from holding the parent's pipe ends; the copies dup2 makes
  // below do not have the flag and survive the exec.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const std::string driver = std::string(DOOR_SOURCE_DIR) + "/tests/e2e/browser_driver.py";
  const std::string chromium = ChromiumPath();
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    execlp("python3", "python3", driver.c_str(), chromium.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the child's ends closed here, the driver's exit shows up as end of file in Call.
  close(in[0]);
  close(out[1]);
  toDriver_ = in[1];
  fromDriver_ = out[0];
}

Browser::~Browser() {
  const std::string quit = "quit\n";
  ssize_t ignored = write(toDriver_, quit.data(), quit.size());
  (void)ignored;
  close(toDriver_);
  // The driver gets about 10 seconds (200 x 50 ms) to quit before SIGKILL. Setting pid_ to -1
  // marks it as reaped, so no signal goes to a process ID that is no longer its own.
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    usleep(50000);
  }
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(fromDriver_);
}

// One command line out, one reply line back: "goto" with "a" and "b" is sent as "goto 61 62".
std::string Browser::Call(const std::string& name, const std::vector<std::string>& args) {
  std::string line = name;
  for (const std::string& arg : args) line += " " + Hex(arg);
  line += "\n";
  if (write(toDriver_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    throw std::runtime_error("the browser's driver is gone");
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (pending_.find('\n') == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the browser did not answer " + name);
    struct pollfd ready = {fromDriver_, POLLIN, 0};
    // The 10 ms limit lets pump_ run even while the driver is silent.
    if (poll(&ready, 1, 10) > 0) {
      char buffer[65536];
      const ssize_t got = read(fromDriver_, buffer, sizeof buffer);
      if (got <= 0) throw std::runtime_error("the browser's driver ended");
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
    if (pump_) pump_();
  }
  const std::size_t end = pending_.find('\n');
  const std::string reply = pending_.substr(0, end);
  // Bytes after the line end stay in pending_ for the next call.
  pending_.erase(0, end + 1);
  if (reply.rfind("OK ", 0) == 0) return Unhex(reply.substr(3));
  // Any reply not starting with "OK " is thrown, its text decoded from after the first space.
  throw std::runtime_error(name + ": " + Unhex(reply.substr(reply.find(' ') + 1)));
}

void Browser::Open(const std::string& tab, int width, int height, bool mobile) {
  Call("open", {tab, std::to_string(width), std::to_string(height), mobile ? "1" : "0"});
}

void Browser::Goto(const std::string& tab, const std::string& url) { Call("goto", {tab, url}); }

std::string Browser::Eval(const std::string& tab, const std::string& expression) {
  return Call("eval", {tab, expression});
}

void Browser::Type(const std::string& tab, const std::string& text) { Call("type", {tab, text}); }

void Browser::Screenshot(const std::string& tab, const std::string& file) { Call("shot", {tab, file}); }

void Browser::Tap(const std::string& tab, const std::string& selector) { Call("tap", {tab, selector}); }

void Browser::Resize(const std::string& tab, int width, int height) {
  Call("size", {tab, std::to_string(width), std::to_string(height)});
}

// The time is checked only between tries, so one slow Eval can outlast the timeout, and a timeout
// of zero evaluates nothing.
bool Browser::WaitFor(const std::string& tab, const std::string& expression, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    try {
      // The parentheses apply !! to the whole expression, as in "a || b". A promise is an object
      // and so counts as true at once, before it settles.
      if (Eval(tab, "!!(" + expression + ")") == "true") return true;
    } catch (const std::runtime_error&) {
      // The page is between two loads.
    }
    const auto pause = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (std::chrono::steady_clock::now() < pause) {
      if (pump_) pump_();
      usleep(5000);
    }
  }
  return false;
}

}  // namespace e2e
