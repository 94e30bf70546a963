// The end-to-end tests' board, caller and session: scratch directories with copied
// programs, a socket caller with its telnet commands kept apart, and both screens fed
// from what the door sends. No state beyond the objects.

#include "tests/e2e/e2e_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tests/support/fixtures.h"

namespace e2e {

namespace fs = std::filesystem;

namespace {

// Sets up a scratch board, starts a door program on a pseudo-terminal and plays the remote caller
// on a socket. Board prepares the files and the environment; Session turns the chosen line into a
// FOSSIL setting, starts the program and owns both it and the Caller. The door's terminal output
// goes to the sysop's screen, while socket bytes pass through Caller's telnet decoder, which
// splits text from commands, to the caller's screen. Session::Update moves both streams, and the
// waits, screen accessors, End and Dump run it, so tests never have to.
constexpr unsigned char kIac = 255;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kWill = 251;
constexpr unsigned char kDont = 254;

void CopyInto(const fs::path& from, const fs::path& directory) {
  const fs::path to = directory / from.filename();
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  // Keeps the execute bits on the copy, so the copied programs can be started.
  fs::permissions(to, fs::status(from).permissions());
}

// The lines of a CR LF text, each with its line end.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline counts too: "a\r\nb" gives "a\r\n" and "b".
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// The space after the keyword is required, so "NAME" matches "NAME x" but not "NAMES x".
bool IsLineOf(const std::string& line, std::string_view keyword) {
  return line.compare(0, keyword.size(), keyword) == 0 && line.size() > keyword.size() &&
         line[keyword.size()] == ' ';
}

}  // namespace

Board::Board() {
  scratch_.MakeDir("door");
  scratch_.MakeDir("board");
  for (const auto& entry : fs::directory_iterator(std::string(DOOR_SOURCE_DIR) + "/sample/door")) {
    CopyInto(entry.path(), DoorDir());
  }
  // Copied after the samples, so a built program replaces a sample file of the same name.
  CopyInto(BuiltProgram("chatdoor"), DoorDir());
  CopyInto(BuiltProgram("timeedit"), DoorDir());
  WriteDropFile(fixture::MakeExitInfo(kCallerName, kCallerHandle, 38400, kDropSeed));
}

std::string Board::ReadDoorFile(std::string_view name) const {
  return scratch_.Read("door/" + std::string(name));
}

void Board::WriteDoorFile(std::string_view name, std::string_view bytes) const {
  scratch_.Write("door/" + std::string(name), bytes);
}

void Board::RemoveDoorFile(std::string_view name) const { fs::remove(HomePath() + std::string(name)); }

bool Board::DoorFileExists(std::string_view name) const { return scratch_.Exists("door/" + std::string(name)); }

// Changes only the first line with the keyword and throws before writing when there is none, so
// the file then stays as it was.
void Board::SetConfig(std::string_view keyword, std::string_view value) const {
  std::string text;
  bool found = false;
  for (const std::string& line : Lines(ReadDoorFile("TOVAK.CFG"))) {
    if (!found && IsLineOf(line, keyword)) {
      found = true;
      // The spacing before the value is kept and the rest of the line replaced: "NAME   old\r\n"
      // set to "new" becomes "NAME   new\r\n".
      const std::size_t valueAt = line.find_first_not_of(' ', keyword.size());
      text += line.substr(0, valueAt) + std::string(value) + "\r\n";
    } else {
      text += line;
    }
  }
  if (!found) throw std::runtime_error("TOVAK.CFG has no line " + std::string(keyword));
  WriteDoorFile("TOVAK.CFG", text);
}

// Removes the first matching line with its line end; a later duplicate stays and would then be the
// first.
void Board::DropConfig(std::string_view keyword) const {
  std::string text;
  bool found = false;
  for (const std::string& line : Lines(ReadDoorFile("TOVAK.CFG"))) {
    if (!found && IsLineOf(line, keyword)) {
      found = true;
    } else {
      text += line;
    }
  }
  if (!found) throw std::runtime_error("TOVAK.CFG has no line " + std::string(keyword));
  WriteDoorFile("TOVAK.CFG", text);
}

std::string Board::DropFile() const { return scratch_.Read("board/EXITINFO.BBS"); }

void Board::WriteDropFile(std::string_view bytes) {
  // `bytes` may be DropFileWritten() itself: copied before that is replaced.
  std::string written(bytes);
  scratch_.Write("board/EXITINFO.BBS", written);
  dropFile_ = std::move(written);
}

std::vector<std::string> Board::Env(std::string_view fossil) const {
  std::vector<std::string> env = {"RA=" + RaDir()};
  if (!fossil.empty()) env.push_back("FOSSIL=" + std::string(fossil));
  return env;
}

// Changing owners needs root, so any other user gets -1 and nothing is touched. Otherwise the
// result is the user id to hand to Session as runAsUid. Files written afterwards are not covered,
// so call this once the board is set up.
int Board::ForBoardUser() const {
  if (geteuid() != 0) return -1;
  // The board's user passes through the scratch directory to its two directories.
  fs::permissions(scratch_.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  // The door directory is named itself because the recursive iterator yields only what is inside
  // it.
  std::vector<std::string> owned{DoorDir(), RaDir() + "/EXITINFO.BBS"};
  for (const auto& entry : fs::recursive_directory_iterator(DoorDir())) owned.push_back(entry.path().string());
  for (const std::string& path : owned) {
    // lchown changes a symbolic link itself and not the file it points to.
    if (lchown(path.c_str(), kBoardUser, kBoardUser) != 0) throw std::runtime_error("chown " + path);
  }
  return kBoardUser;
}

// Takes ownership of `fd`, which the destructor or HangUp closes. Non-blocking mode lets Send wait
// in poll when the socket's buffer is full.
Caller::Caller(int fd, bool telnet) : fd_(fd), telnet_(telnet) {
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

Caller::~Caller() {
  if (fd_ >= 0) close(fd_);
}

void Caller::Send(std::string_view wire) {
  std::size_t done = 0;
  while (fd_ >= 0 && done < wire.size()) {
    // The socket may accept only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed
    // peer an error here, which ends the send, where SIGPIPE could end the test process.
    const ssize_t n = send(fd_, wire.data() + done, wire.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, 50);
    } else {
      return;
    }
  }
}

// Reads until the socket has nothing more at the moment. End of file or a hard error sets closed_,
// after which further calls do nothing; bytes already received stay available.
void Caller::Pump() {
  while (fd_ >= 0 && !closed_) {
    char buffer[4096];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      wire_.append(buffer, static_cast<std::size_t>(n));
      for (ssize_t i = 0; i < n; ++i) Decode(static_cast<unsigned char>(buffer[i]));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else {
      closed_ = true;
    }
  }
}

void Caller::HangUp() {
  if (fd_ >= 0) close(fd_);
  // With -1, Send and Pump become no-ops and the destructor does not close the descriptor a second
  // time.
  fd_ = -1;
}

// Decodes one byte at a time and holds an unfinished command in command_, so a command split
// across two reads is still put together. On a raw line each byte is data, 255 included.
void Caller::Decode(unsigned char byte) {
  if (!telnet_) {
    data_ += static_cast<char>(byte);
    return;
  }
  if (command_.empty()) {
    if (byte == kIac) {
      command_ += static_cast<char>(byte);
    } else {
      data_ += static_cast<char>(byte);
    }
    return;
  }
  command_ += static_cast<char>(byte);
  const auto second = static_cast<unsigned char>(command_[1]);
  bool complete = false;
  if (command_.size() == 2) {
    // A doubled IAC stands for one data byte 255 and is not recorded as a command.
    if (byte == kIac) {
      data_ += static_cast<char>(byte);
      command_.clear();
      return;
    }
    // WILL to DONT (251 to 254) take an option byte and SB runs on to its end mark; other
    // commands, such as 241, are complete with two bytes.
    complete = second != kSb && !(second >= kWill && second <= kDont);
  } else if (second == kSb) {
    // Only SE right after IAC ends it: in FF FA 1F 00 50 00 19 FF F0 the command closes at F0.
    complete = byte == kSe && static_cast<unsigned char>(command_[command_.size() - 2]) == kIac;
  } else {
    // The third byte is the option, as in FF FB 01.
    complete = true;
  }
  if (complete) {
    commands_ += command_;
    command_.clear();
  }
}

Session::Session(const Board& board, std::string_view program, std::vector<std::string> args, e2e::Line line,
                 std::vector<std::string> extraEnv, int runAsUid) {
  PtyOptions options;
  options.runAsUid = runAsUid;
  options.program = board.Program(program);
  options.args = std::move(args);
  options.workingDir = board.DoorDir();
  int sockets[2] = {-1, -1};
  int port = 0;
  std::string fossil;
  switch (line) {
    case Line::None:
      break;
    case Line::Telnet:
    case Line::TelnetUtf8:
    case Line::TelnetUtf8Input:
    case Line::Raw:
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
      }
      // Names the door's end of the pair by its descriptor number: descriptor 7 on a UTF-8 line
      // gives "telnet:7,utf8".
      fossil = (line == Line::Raw ? "raw:" : "telnet:") + std::to_string(sockets[0]) +
               (line == Line::TelnetUtf8 ? ",utf8" : line == Line::TelnetUtf8Input ? ",utf8in" : "");
      options.inheritFd = sockets[0];
      // Only this line sends UTF-8 to the caller; with utf8in the output stays in code page 437,
      // so the screen must decode it as such.
      callerUtf8_ = line == Line::TelnetUtf8;
      break;
    case Line::Listen:
      port = FreePort();
      fossil = "listen:127.0.0.1:" + std::to_string(port);
      break;
  }
  options.env = board.Env(fossil);
  for (const std::string& variable : extraEnv) {
    const std::string name = variable.substr(0, variable.find('='));
    // A variable replaces one of the same name: "RA=x" overrides the board's RA, while "RA"
    // without an equals sign just removes it.
    std::erase_if(options.env, [&](const std::string& e) { return e.substr(0, e.find('=')) == name; });
    if (variable.find('=') != std::string::npos) options.env.push_back(variable);
  }
  door_ = std::make_unique<PtyProcess>(options);
  if (sockets[0] >= 0) {
    // Has to come after the door is started, which inherits this end. If it stayed open here, the
    // caller would never see the line close when the door exits.
    close(sockets[0]);
    caller_ = std::make_unique<Caller>(sockets[1], line != Line::Raw);
  }
  if (line == Line::Listen) {
    // The door listens once its start-up reaches the line driver: try until it does.
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (caller_ == nullptr && std::chrono::steady_clock::now() < deadline) {
      // Each try gets a new socket, since one whose connect failed cannot be relied on for another
      // attempt.
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        caller_ = std::make_unique<Caller>(fd, true);
      } else {
        close(fd);
        door_->Read(20ms);
      }
    }
    if (caller_ == nullptr) throw std::runtime_error("the door did not listen on " + fossil);
  }
}

void Session::Update() {
  const std::string& output = door_->Output();
  // Both outputs only grow, so the Fed counters mark how far each screen has been drawn; feeding a
  // byte twice would print it twice.
  if (output.size() > sysopFed_) {
    sysop_.FeedUtf8(std::string_view(output).substr(sysopFed_));
    sysopFed_ = output.size();
  }
  // A session without a line has no caller, and its caller's screen stays blank.
  if (caller_ == nullptr) return;
  caller_->Pump();
  const std::string& data = caller_->Data();
  if (data.size() > callerFed_) {
    const std::string_view fresh = std::string_view(data).substr(callerFed_);
    if (callerUtf8_) {
      caller_screen_.FeedUtf8(fresh);
    } else {
      caller_screen_.Feed(fresh);
    }
    callerFed_ = data.size();
  }
}

bool Session::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return door_->ReadUntil(
      [&](const std::string&) {
        // Both screens are brought up to date before the condition is tested, so `done` may look
        // at them directly.
        Update();
        return done();
      },
      timeout);
}

bool Session::SysopSees(std::string_view text) { return ScreenHas(Sysop(), text); }
bool Session::CallerSees(std::string_view text) { return ScreenHas(CallerScreen(), text); }

bool Session::WaitSysop(std::string_view text, std::chrono::milliseconds timeout) {
  return WaitFor([&] { return ScreenHas(sysop_, text); }, timeout);
}

bool Session::WaitCaller(std::string_view text, std::chrono::milliseconds timeout) {
  return WaitFor([&] { return ScreenHas(caller_screen_, text); }, timeout);
}

bool Session::WaitChat() {
  // The chat counts as open once the caller's handle stands at column 51 of row 13, on both
  // screens when there is a caller.
  const auto shown = [](const Screen& screen) { return screen.Text(51, 13, 3) == kCallerHandle; };
  return WaitFor([&] { return shown(sysop_) && (caller_ == nullptr || shown(caller_screen_)); });
}

// Presses again after each `interval` without success, for a key the door may not be ready to take
// yet. The door can receive several presses, so the key must do no harm when repeated.
bool Session::PressUntil(const std::function<void()>& press, const std::function<bool()>& done,
                         std::chrono::milliseconds interval) {
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    press();
    if (WaitFor(done, interval)) return true;
  }
  return false;
}

const Screen& Session::Sysop() {
  Update();
  return sysop_;
}

const Screen& Session::CallerScreen() {
  Update();
  return caller_screen_;
}

int Session::End(std::chrono::milliseconds timeout) {
  const int code = door_->Wait(timeout);
  // Draws what the door wrote up to its exit, so a test can check the closing screens after End.
  Update();
  return code;
}

std::string Session::Dump() {
  Update();
  std::string dump = "sysop's screen:\n" + sysop_.Dump();
  if (caller_ != nullptr) {
    dump += "caller's screen:\n" + caller_screen_.Dump();
    dump += "caller's telnet commands: " + fixture::Printable(caller_->Commands()) + "\n";
  }
  return dump;
}

// An empty result means the two are identical. Sizes are reported first, then up to eight
// differences within the shared length, such as "at 5: 01 -> 00; ".
std::string ByteChanges(std::string_view before, std::string_view after) {
  std::string changes;
  if (before.size() != after.size()) {
    changes = "size " + std::to_string(before.size()) + " -> " + std::to_string(after.size()) + "; ";
  }
  int shown = 0;
  for (std::size_t i = 0; i < std::min(before.size(), after.size()) && shown < 8; ++i) {
    if (before[i] == after[i]) continue;
    char line[48];
    std::snprintf(line, sizeof line, "at %zu: %02X -> %02X; ", i, static_cast<unsigned char>(before[i]),
                  static_cast<unsigned char>(after[i]));
    changes += line;
    ++shown;
  }
  return changes;
}

// Looks at one row at a time, so text that wraps onto the next row is not found. Rows count from
// 1.
bool ScreenHas(const Screen& screen, std::string_view text) {
  for (int row = 1; row <= screen.Rows(); ++row) {
    if (screen.Row(row).find(text) != std::string::npos) return true;
  }
  return false;
}

// Opens an 80 by 25 pseudo-terminal just to read the modes a new one starts with; SameModes can
// compare them with a terminal's later state.
termios FreshTerminalModes() {
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
  termios modes{};
  tcgetattr(slave, &modes);
  close(slave);
  close(master);
  return modes;
}

// Compares field by field because the struct can have padding bytes whose content means nothing.
bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Binding with port 0 left in the address makes the kernel pick a free one, which getsockname then
// reads back. The socket is closed again so that the door can listen on that port itself.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("no free port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace e2e
