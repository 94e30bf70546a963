// The sysop console's rig: the console's terminal, the doors with their callers, and
// one wait over all of them. No state beyond the objects.

#include "tests/e2e/sysopcon_fixture.h"

#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

namespace e2e {

// Drives the console and the doors as child processes and turns what they write into screens that
// tests can query. The starters launch a program and keep its object in the rig; WaitFor then
// alternates between pumping every object and testing a condition. Screens change only inside a
// Pump, where fed_ marks how much of a growing buffer has already been taken.
TerminalRun::TerminalRun(const PtyOptions& options) : process_(options) {}

void TerminalRun::Pump() {
  process_.Read(std::chrono::milliseconds(0));
  const std::string& output = process_.Output();
  // Output() holds everything since the start, so only the tail goes in: with fed_ at 100 and 130
  // bytes there, bytes 100 to 129 are fed. Feeding it whole would replay old text and cursor
  // moves.
  if (output.size() > fed_) {
    screen_.FeedUtf8(std::string_view(output).substr(fed_));
    fed_ = output.size();
  }
}

DoorRun::DoorRun(const PtyOptions& options, int callerFd) : terminal_(options), caller_(callerFd, true) {}

void DoorRun::Pump() {
  terminal_.Pump();
  caller_.Pump();
  const std::string& data = caller_.Data();
  if (data.size() > fed_) {
    // The caller's bytes go through Feed, not FeedUtf8 as the terminal's do, and have their own
    // screen and count.
    screen_.Feed(std::string_view(data).substr(fed_));
    fed_ = data.size();
  }
}

ConsoleRig::ConsoleRig() {}

TerminalRun& ConsoleRig::StartConsole(std::vector<std::string> args) {
  PtyOptions options;
  options.program = BuiltProgram("sysopcon");
  options.args = {"--socket", SocketPath()};
  options.args.insert(options.args.end(), args.begin(), args.end());
  console_ = std::make_unique<TerminalRun>(options);
  if (!WaitFor([&] { return console_->Sees("Warte auf einen Anruf"); })) {
    throw std::runtime_error("the console did not start: " + console_->Output());
  }
  return *console_;
}

DoorRun& ConsoleRig::StartDoor(std::vector<std::string> extraEnv, int runAsUid, std::string console) {
  int sockets[2] = {-1, -1};
  // Close-on-exec keeps these ends out of doors started later, which could otherwise hold this
  // line open; inheritFd names the one end this door is to get, and Env() tells it the number.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
  }
  PtyOptions options;
  options.program = board_.Program("chatdoor");
  options.workingDir = board_.DoorDir();
  options.inheritFd = sockets[0];
  options.runAsUid = runAsUid;
  options.env = board_.Env("telnet:" + std::to_string(sockets[0]));
  options.env.push_back("DOOR_CONSOLE=unix:" + (console.empty() ? SocketPath() : console));
  options.env.insert(options.env.end(), extraEnv.begin(), extraEnv.end());
  // Held by pointer, so references returned for earlier doors stay valid when the vector grows.
  doors_.push_back(std::make_unique<DoorRun>(options, sockets[1]));
  // Closed only once the DoorRun is built with it. Left open here, it would keep the caller from
  // seeing the end of the line when the door exits.
  close(sockets[0]);
  return *doors_.back();
}

void ConsoleRig::PumpAll() {
  if (console_ != nullptr) console_->Pump();
  for (auto& door : doors_) door->Pump();
}

bool ConsoleRig::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    PumpAll();
    // Tested before the deadline, so even a zero timeout gets one check. A condition that is
    // always false makes this a plain pump for the whole timeout.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // With no descriptors, poll is just a 10 ms sleep between rounds.
    poll(nullptr, 0, 10);
  }
}

bool ConsoleRig::ConsoleSees(std::string_view text) {
  PumpAll();
  return console_ != nullptr && console_->Sees(text);
}

std::string ConsoleRig::Dump() {
  PumpAll();
  std::string dump;
  if (console_ != nullptr) dump += "console's screen:\n" + console_->Shown().Dump();
  for (std::size_t i = 0; i < doors_.size(); ++i) {
    dump += "door " + std::to_string(i + 1) + "'s terminal: " + doors_[i]->Terminal().Output() + "\n";
    dump += "door " + std::to_string(i + 1) + "'s caller:\n" + doors_[i]->CallerScreen().Dump();
  }
  return dump;
}

void PageTheConsole(ConsoleRig& rig, DoorRun& door, std::string_view reason) {
  // A failed ASSERT returns from this function only; the calling test runs on.
  ASSERT_TRUE(rig.WaitFor([&] { return door.Remote().Data().find("\x1b[2J") != std::string::npos; }))
      << rig.Dump();
  door.Remote().Send(std::string(reason) + "\r\n");
  ASSERT_TRUE(rig.WaitFor([&] { return door.CallerScreen().Glyph(20, 20) != U' '; })) << rig.Dump();
}

std::string UserName(uid_t uid) {
  // A uid without a passwd entry yields its number as text.
  const passwd* user = getpwuid(uid);
  return user != nullptr ? user->pw_name : std::to_string(uid);
}

}  // namespace e2e
