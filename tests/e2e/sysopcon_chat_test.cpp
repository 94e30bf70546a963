// A door without a terminal and the sysop's console on its socket: the page shows on
// the console as on the caller's screen, the sysop answers and chats there with PC key
// bytes, ESC at the console ends the call. The alert program names the caller from the
// door's drop file. Without a console, or after the console dies, the door runs
// headless and a caller's page still ends in the drop file.

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/sysopcon_fixture.h"
#include "tests/support/fixtures.h"

namespace e2e {
namespace {

constexpr std::string_view kReason = "Frage zum Upload";
constexpr std::string_view kWaitText = "DER SYSOP WIRD GERUFEN - EINEN MOMENT BITTE ...";
constexpr std::string_view kNotAvailable = "Kein Sysop am Platz";
constexpr std::string_view kBanner = "ToVAK ChAt V0.2";
constexpr int kPaneColumn = 3;
constexpr int kSysopRow = 3;
constexpr int kUserRow = 14;

std::size_t Count(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An alert program that appends its argument count and arguments to `log`, one line a run.
std::string WriteAlertScript(const std::string& dir, const std::string& log) {
  const std::string script = dir + "/alert.sh";
  std::ofstream(script) << "#!/bin/sh\necho \"$#|$1|$2|$3|$4\" >> " << log << "\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

// Answers the page at the console and waits for the chat screen on both ends.
void AnswerAtTheConsole(ConsoleRig& rig, DoorRun& door) {
  rig.Console().Process().Type("j");
  ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees("HANS MEIER") && door.CallerSees("HANS MEIER"); }))
      << rig.Dump();
}

TEST(SysopConsole, ThePageShowsThereAndTheSysopChatsThere) {
  ConsoleRig rig;
  const std::string alerts = rig.SocketDir() + "/alerts";
  rig.StartConsole({"--alert", WriteAlertScript(rig.SocketDir(), alerts)});
  DoorRun& door = rig.StartDoor();
  const std::string pid = std::to_string(door.Process().Pid());
  const std::string user = UserName(getuid());

  // The attach rings the bell and names the door; the alert program gets the caller's
  // name from the drop file, an empty page reason (none is typed yet), the door's pid
  // and user.
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Console().Output().find("Fossil gefunden") != std::string::npos; }))
      << rig.Dump();
  EXPECT_NE(rig.Console().Output().find("\a--- Anruf: T\xc3\xbcr " + pid + " von " + user + " ---"), std::string::npos)
      << fixture::Printable(rig.Console().Output());
  ASSERT_TRUE(rig.WaitFor([&] { return ReadFile(alerts).size() > 0; })) << rig.Dump();
  EXPECT_EQ(ReadFile(alerts), "4|" + std::string(kCallerName) + "||" + pid + "|" + user + "\n");

  // The page screen on the console is the caller's, glyph for glyph and colour for colour.
  PageTheConsole(rig, door, kReason);
  ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees(kWaitText); })) << rig.Dump();
  const Screen& console = rig.Console().Shown();
  const Screen& caller = door.CallerScreen();
  for (int row = 1; row <= 19; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(console.Row(row), caller.Row(row));
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(console.Fg(column, row), caller.Fg(column, row)) << "column " << column;
      ASSERT_EQ(console.Bg(column, row), caller.Bg(column, row)) << "column " << column;
    }
  }
  EXPECT_EQ(console.Text(16, 13, static_cast<int>(kReason.size())), kReason);

  AnswerAtTheConsole(rig, door);
  // q goes to the door during a call; umlauts and cursor keys leave as PC key bytes:
  // 0x84, then 0 and the scan code 72, each a character of the pane.
  rig.Console().Process().Type("Moin q\xc3\xa4\x1b[A");
  ASSERT_TRUE(rig.WaitFor([&] { return door.CallerScreen().Text(kPaneColumn, kSysopRow, 9) == "Moin q\u00e4 H"; }))
      << rig.Dump();
  EXPECT_EQ(door.CallerScreen().Byte(kPaneColumn + 6, kSysopRow), 0x84);
  door.Remote().Send("Hallo Sysop");
  ASSERT_TRUE(rig.WaitFor([&] {
    return rig.Console().Shown().Text(kPaneColumn, kUserRow, 11) == "Hallo Sysop" &&
           rig.Console().Shown().Text(kPaneColumn, kSysopRow, 9) == "Moin q\u00e4 H";
  })) << rig.Dump();

  // A lone ESC at the console ends the chat; the call's end shows there.
  rig.Console().Process().Type("\x1b");
  EXPECT_EQ(door.Process().Wait(kTimeout), 0) << rig.Dump();
  ASSERT_TRUE(rig.WaitFor([&] { return Count(rig.Console().Output(), "Warte auf einen Anruf") == 2; })) << rig.Dump();
  EXPECT_TRUE(door.CallerSees(kBanner)) << rig.Dump();
  EXPECT_NE(rig.Console().Output().find("--- Anruf beendet ---"), std::string::npos);
  EXPECT_EQ(door.Terminal().Output(), "") << "an attached door says nothing on its own terminal";
  EXPECT_EQ(rig.TheBoard().DropFile(), rig.TheBoard().DropFileWritten());

  rig.Console().Process().Type("q");
  EXPECT_EQ(rig.Console().Process().Wait(kTimeout), 0);
  EXPECT_FALSE(std::filesystem::exists(rig.SocketPath()));
}

TEST(SysopConsole, TheAlertNamesTheCallerFromTheDoorsDropFile) {
  namespace fs = std::filesystem;
  const std::string nameOnly = "J\x81rgen M\x94ller";  // code page 437
  struct Case {
    const char* name;
    std::function<void(const std::string& raDir)> board;  // changes the board's directory
    std::string want;
  };
  const Case cases[] = {
      {"no drop file: the door's own rule", [](const std::string& ra) { fs::remove(ra + "/EXITINFO.BBS"); }, "local"},
      {"lower-case name, code page 437",
       [&](const std::string& ra) {
         fs::remove(ra + "/EXITINFO.BBS");
         std::ofstream(ra + "/exitinfo.bbs", std::ios::binary)
             << fixture::MakeExitInfo(nameOnly, "J", 38400, 7);
       },
       "J\u00fcrgen M\u00f6ller"},
      {"the field's 35 characters at most",
       [](const std::string& ra) {
         std::string record = fixture::MakeExitInfo("x", "x", 38400, 7);
         record[fixture::kUserNameAt] = static_cast<char>(200);
         record.replace(fixture::kUserNameAt + 1, 36, std::string(35, 'A') + "B");
         std::ofstream(ra + "/EXITINFO.BBS", std::ios::binary | std::ios::trunc) << record;
       },
       std::string(35, 'A')},
      {"a link in the drop file's place is not followed",
       [](const std::string& ra) {
         fs::rename(ra + "/EXITINFO.BBS", ra + "/../elsewhere.bbs");
         fs::create_symlink(ra + "/../elsewhere.bbs", ra + "/EXITINFO.BBS");
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleRig rig;
    const std::string alerts = rig.SocketDir() + "/alerts";
    c.board(rig.TheBoard().RaDir());
    rig.StartConsole({"--alert", WriteAlertScript(rig.SocketDir(), alerts)});
    DoorRun& door = rig.StartDoor();
    const std::string pid = std::to_string(door.Process().Pid());
    ASSERT_TRUE(rig.WaitFor([&] { return ReadFile(alerts).size() > 0; })) << rig.Dump();
    EXPECT_EQ(ReadFile(alerts), "4|" + c.want + "||" + pid + "|" + UserName(getuid()) + "\n");
  }
}

TEST(SysopConsole, WithoutAConsoleThePageTimesOutIntoTheDropFile) {
  struct Case {
    const char* name;
    bool staleSocket;  // a socket file that nobody listens on
    const char* want;
  };
  const Case cases[] = {
      {"no socket file", false, "No such file or directory"},
      {"a socket without a console", true, "Connection refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleRig rig;
    rig.TheBoard().SetConfig("SECWAIT", "1");
    if (c.staleSocket) {
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strcpy(address.sun_path, rig.SocketPath().c_str());
      ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      close(fd);
    }
    DoorRun& door = rig.StartDoor();
    PageTheConsole(rig, door, kReason);
    ASSERT_TRUE(rig.WaitFor([&] { return door.CallerSees(kNotAvailable); })) << rig.Dump();
    door.Remote().Send("x");
    EXPECT_EQ(door.Process().Wait(kTimeout), 0) << rig.Dump();

    const std::string after = rig.TheBoard().DropFile();
    ASSERT_EQ(after.size(), rig.TheBoard().DropFileWritten().size());
    EXPECT_EQ(after[fixture::kWantChatAt], '\1');
    EXPECT_EQ(fixture::CountedAt(after, fixture::kPageReasonAt), kReason);
    // The door's own terminal gets the one note and none of the local output.
    const std::string& notes = door.Terminal().Output();
    EXPECT_NE(notes.find("DOOR_CONSOLE unix:" + rig.SocketPath() + ": " + c.want + "; no local console"),
              std::string::npos)
        << fixture::Printable(notes);
    EXPECT_EQ(notes.find("gefunden"), std::string::npos) << fixture::Printable(notes);
  }
}

TEST(SysopConsole, AConsoleThatDiesMidChatLeavesTheDoorHeadless) {
  struct Case {
    const char* name;
    int signal;
    bool socketRemoved;  // only a console that can still act removes its socket
  };
  const Case cases[] = {
      {"killed", SIGKILL, false},
      {"terminated", SIGTERM, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleRig rig;
    rig.StartConsole();
    DoorRun& door = rig.StartDoor();
    PageTheConsole(rig, door, kReason);
    AnswerAtTheConsole(rig, door);
    rig.Console().Process().Type("vor");
    ASSERT_TRUE(rig.WaitFor([&] { return door.CallerScreen().Text(kPaneColumn, kSysopRow, 3) == "vor"; }))
        << rig.Dump();

    rig.Console().Process().Signal(c.signal);
    EXPECT_EQ(rig.Console().Process().Wait(kTimeout), 128 + c.signal);
    EXPECT_EQ(std::filesystem::exists(rig.SocketPath()), !c.socketRemoved);
    // The chat goes on with the caller alone; the caller's ESC ends it as usual.
    door.Remote().Send("noch da");
    ASSERT_TRUE(rig.WaitFor([&] { return door.CallerScreen().Text(kPaneColumn, kUserRow, 7) == "noch da"; }))
        << rig.Dump();
    door.Remote().Send("\x1b");
    EXPECT_EQ(door.Process().Wait(kTimeout), 0) << rig.Dump();
    EXPECT_TRUE(rig.WaitFor([&] { return door.CallerSees(kBanner); })) << rig.Dump();
    EXPECT_EQ(door.Terminal().Output(), "");
    EXPECT_EQ(rig.TheBoard().DropFile(), rig.TheBoard().DropFileWritten());
  }
}

}  // namespace
}  // namespace e2e
