// Doors without a terminal and the sysop's console on their socket: every door in the
// overview with its state, the page's reason and the bell; the sysop takes a door, sees
// its screen as its caller does, answers and chats there with PC key bytes, comes back
// and watches another; away declines a page at once; the alert program hears of each
// page and outcome. Without a console, or after the console dies, a door runs headless
// and a caller's page still ends in the drop file.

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
  std::ofstream(script) << "#!/bin/sh\necho \"$#|$1|$2|$3|$4|$5|$6\" >> " << log << "\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

// A page without answer left the chat request and the reason in the drop file.
void ExpectTheRequestInTheDropFile(ConsoleRig& rig) {
  const std::string after = rig.TheBoard().DropFile();
  ASSERT_EQ(after.size(), rig.TheBoard().DropFileWritten().size());
  EXPECT_EQ(after[fixture::kWantChatAt], '\1');
  EXPECT_EQ(fixture::CountedAt(after, fixture::kPageReasonAt), kReason);
}

// Row `number` of the overview (1 the first door).
std::string OverviewRow(ConsoleRig& rig, int number) { return rig.Console().Shown().Row(3 + number); }

bool RowHas(ConsoleRig& rig, int number, std::string_view text) {
  rig.ConsoleSees("");
  return OverviewRow(rig, number).find(text) != std::string::npos;
}

// Takes door `number` at the console, answers its page and waits for the chat screen
// on both ends.
void TakeAndAnswer(ConsoleRig& rig, DoorRun& door, int number) {
  rig.Console().Process().Type(std::to_string(number));
  ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees(kWaitText); })) << rig.Dump();
  rig.Console().Process().Type("j");
  ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees("HANS MEIER") && door.CallerSees("HANS MEIER"); }))
      << rig.Dump();
}

void BackToTheOverview(ConsoleRig& rig) {
  rig.Console().Process().Type("\x1d");
  ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees("Strg-]: zur\u00fcck"); })) << rig.Dump();
}

TEST(SysopConsole, ThreeDoorsAtOnceEachInItsState) {
  ConsoleRig rig;
  const std::string alerts = rig.SocketDir() + "/alerts";
  rig.StartConsole({"--alert", WriteAlertScript(rig.SocketDir(), alerts)});
  const std::string user = UserName(getuid());

  // The first door pages; the sysop takes it, sees its screen as its caller does,
  // answers and chats, and comes back: it stays in the chat.
  DoorRun& chatting = rig.StartDoor({"DOOR_NODE=3"});
  PageTheConsole(rig, chatting, "Chat bitte");
  ASSERT_TRUE(rig.WaitFor([&] { return RowHas(rig, 1, "ruft") && RowHas(rig, 1, "Chat bitte"); })) << rig.Dump();
  rig.Console().Process().Type("3");  // its node
  ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees(kWaitText); })) << rig.Dump();
  const Screen& console = rig.Console().Shown();
  const Screen& caller = chatting.CallerScreen();
  for (int row = 1; row <= 19; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(console.Row(row), caller.Row(row));
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(console.Fg(column, row), caller.Fg(column, row)) << "column " << column;
      ASSERT_EQ(console.Bg(column, row), caller.Bg(column, row)) << "column " << column;
    }
  }
  rig.Console().Process().Type("j");
  ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees("HANS MEIER") && chatting.CallerSees("HANS MEIER"); }))
      << rig.Dump();
  // q goes to the door during a call; umlauts and cursor keys leave as PC key bytes:
  // 0x84, then 0 and the scan code 72, each a character of the pane.
  rig.Console().Process().Type("Moin q\xc3\xa4\x1b[A");
  ASSERT_TRUE(rig.WaitFor([&] { return chatting.CallerScreen().Text(kPaneColumn, kSysopRow, 9) == "Moin q\u00e4 H"; }))
      << rig.Dump();
  EXPECT_EQ(chatting.CallerScreen().Byte(kPaneColumn + 6, kSysopRow), 0x84);
  chatting.Remote().Send("Hallo Sysop");
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Console().Shown().Text(kPaneColumn, kUserRow, 11) == "Hallo Sysop"; }))
      << rig.Dump();
  BackToTheOverview(rig);

  // A second door pages: the bell, its row stands out with the reason; a third one is
  // in the reason entry.
  DoorRun& paging = rig.StartDoor({"DOOR_NODE=2"});
  const std::size_t before = rig.Console().Output().size();
  PageTheConsole(rig, paging, kReason);
  ASSERT_TRUE(rig.WaitFor([&] { return RowHas(rig, 2, "ruft"); })) << rig.Dump();
  EXPECT_NE(rig.Console().Output().find('\a', before), std::string::npos);
  DoorRun& typing = rig.StartDoor({"DOOR_NODE=1"});
  ASSERT_TRUE(rig.WaitFor([&] { return RowHas(rig, 3, "Grundeingabe"); })) << rig.Dump();
  struct Want {
    int number;
    std::string node, state, reason;
  };
  for (const Want& want : {Want{1, "3", "Chat", "Chat bitte"}, Want{2, "2", "ruft, ", std::string(kReason)},
                           Want{3, "1", "Grundeingabe", ""}}) {
    SCOPED_TRACE("door " + std::to_string(want.number));
    const std::string row = OverviewRow(rig, want.number);
    // The number that takes the row is its node.
    EXPECT_EQ(row.substr(1, 9), want.node + "  " + want.node + "     ") << row;
    EXPECT_NE(row.find(std::string(kCallerName)), std::string::npos) << row;
    EXPECT_NE(row.find(std::string(kCallerHandle)), std::string::npos) << row;
    EXPECT_NE(row.find(want.state), std::string::npos) << row;
    EXPECT_NE(row.find(want.reason), std::string::npos) << row;
  }
  EXPECT_TRUE(console.Reverse(5, 5)) << "the fresh page stands out";

  // The sysop answers the second one and chats there, comes back, and watches the third
  // without taking it: its screen shows, the keys go nowhere.
  TakeAndAnswer(rig, paging, 2);
  rig.Console().Process().Type("Hallo");
  ASSERT_TRUE(rig.WaitFor([&] { return paging.CallerScreen().Text(kPaneColumn, kSysopRow, 5) == "Hallo"; }))
      << rig.Dump();
  BackToTheOverview(rig);
  ASSERT_TRUE(rig.WaitFor([&] { return RowHas(rig, 2, "Chat"); })) << rig.Dump();
  rig.Console().Process().Type("\x1b[B ");
  ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees("Du m\u00f6chtest mit dem Sysop chatten?"); })) << rig.Dump();
  rig.Console().Process().Type("xy");
  rig.WaitFor([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(typing.CallerScreen().Text(16, 13, 2), "\u2591\u2591") << "a watched door gets no keys";
  BackToTheOverview(rig);

  // Each call ends at its caller; the console clears the screen, notes the end and
  // keeps the others.
  for (DoorRun* door : {&chatting, &paging, &typing}) door->Remote().Send("\x1b");
  for (DoorRun* door : {&chatting, &paging, &typing}) EXPECT_EQ(door->Process().Wait(kTimeout), 0) << rig.Dump();
  ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees("Warte auf einen Anruf"); })) << rig.Dump();
  EXPECT_TRUE(rig.ConsoleSees("Anruf beendet (Exitcode 0)"));
  for (DoorRun* door : {&chatting, &paging, &typing}) EXPECT_EQ(door->Terminal().Output(), "");

  const std::string pid3 = std::to_string(chatting.Process().Pid());
  const std::string pid2 = std::to_string(paging.Process().Pid());
  const std::string name(kCallerName);
  const std::string pid1 = std::to_string(typing.Process().Pid());
  ASSERT_TRUE(rig.WaitFor([&] { return Count(ReadFile(alerts), "\n") >= 5; })) << ReadFile(alerts);
  EXPECT_EQ(ReadFile(alerts), "6|page|3|" + name + "|Chat bitte|" + pid3 + "|" + user + "\n" +
                                  "6|answered|3|" + name + "|Chat bitte|" + pid3 + "|" + user + "\n" +
                                  "6|page|2|" + name + "|" + std::string(kReason) + "|" + pid2 + "|" + user + "\n" +
                                  "6|answered|2|" + name + "|" + std::string(kReason) + "|" + pid2 + "|" + user + "\n" +
                                  "6|reason-entry-left|1|" + name + "||" + pid1 + "|" + user + "\n");

  rig.Console().Process().Type("q");
  EXPECT_EQ(rig.Console().Process().Wait(kTimeout), 0);
  EXPECT_FALSE(std::filesystem::exists(rig.SocketPath()));
}

TEST(SysopConsole, AwayDeclinesAPageAtOnce) {
  ConsoleRig rig;
  const std::string alerts = rig.SocketDir() + "/alerts";
  rig.StartConsole({"--alert", WriteAlertScript(rig.SocketDir(), alerts)});
  rig.Console().Process().Type("a");
  ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees("ABWESEND"); })) << rig.Dump();
  DoorRun& door = rig.StartDoor();
  const auto begun = std::chrono::steady_clock::now();
  PageTheConsole(rig, door, kReason);
  // Long before the 30 seconds of the bar are up.
  ASSERT_TRUE(rig.WaitFor([&] { return door.CallerSees(kNotAvailable); })) << rig.Dump();
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(15));
  ASSERT_TRUE(rig.WaitFor([&] { return RowHas(rig, 1, "nicht da"); })) << rig.Dump();
  door.Remote().Send("x");
  EXPECT_EQ(door.Process().Wait(kTimeout), 0) << rig.Dump();
  ExpectTheRequestInTheDropFile(rig);
  ASSERT_TRUE(rig.WaitFor([&] { return Count(ReadFile(alerts), "\n") >= 2; })) << ReadFile(alerts);
  const std::string tail = std::string(kCallerName) + "|" + std::string(kReason) + "|" +
                           std::to_string(door.Process().Pid()) + "|" + UserName(getuid()) + "\n";
  const std::string node = std::to_string(door.Process().Pid());
  EXPECT_EQ(ReadFile(alerts), "6|page|" + node + "|" + tail + "6|declined|" + node + "|" + tail);
  // Back from away: the mark goes.
  rig.Console().Process().Type("a");
  ASSERT_TRUE(rig.WaitFor([&] { return !rig.ConsoleSees("ABWESEND"); })) << rig.Dump();
}

// A row keeps its number while it is shown: when a door ends, the others keep theirs,
// the number of the door that ended takes nothing, with a note, and the chosen row is
// the next one then.
TEST(SysopConsole, ARowKeepsItsNumberAndAnEndedRowTakesNothing) {
  ConsoleRig rig;
  rig.StartConsole();
  DoorRun& first = rig.StartDoor();
  ASSERT_TRUE(rig.WaitFor([&] { return RowHas(rig, 1, "Grundeingabe"); })) << rig.Dump();
  DoorRun& second = rig.StartDoor();
  ASSERT_TRUE(rig.WaitFor([&] { return RowHas(rig, 2, "Grundeingabe"); })) << rig.Dump();
  EXPECT_EQ(OverviewRow(rig, 2).substr(0, 3), " 2 ") << OverviewRow(rig, 2);
  EXPECT_EQ(OverviewRow(rig, 1).substr(0, 3), ">1 ") << "the first door is the chosen one: " << OverviewRow(rig, 1);
  first.Remote().Send("\x1b");
  EXPECT_EQ(first.Process().Wait(kTimeout), 0) << rig.Dump();
  ASSERT_TRUE(rig.WaitFor([&] { return OverviewRow(rig, 2).find("Grundeingabe") == std::string::npos; }))
      << rig.Dump();
  EXPECT_EQ(OverviewRow(rig, 1).substr(0, 3), ">2 ")
      << "the row moved up with its number and is the chosen one now: " << OverviewRow(rig, 1);
  constexpr std::string_view kGone = "Nr. 1 ist nicht (mehr) da";
  rig.Console().Process().Type("1");
  ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees(kGone); })) << rig.Dump();
  EXPECT_TRUE(rig.ConsoleSees("Grundeingabe")) << "still the overview";
  // Enter takes the chosen row, the one that came after the door that ended.
  rig.Console().Process().Type("\r");
  ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees("Du m\u00f6chtest mit dem Sysop chatten?"); })) << rig.Dump();
  second.Remote().Send("\x1b");
  EXPECT_EQ(second.Process().Wait(kTimeout), 0) << rig.Dump();
}

// With REPAGEMIN a caller who paged a short while ago pages again without the bell at
// the console, and the alert program hears "repeat" instead of "page".
TEST(SysopConsole, ARepeatedPageRingsNoBellAndAlertsRepeat) {
  ConsoleRig rig;
  Board& board = rig.TheBoard();
  board.WriteDoorFile("TOVAK.CFG", "PAGELOG " + board.RaDir() + "/pages.log\r\nREPAGEMIN 5\r\n" +
                                       board.ReadDoorFile("TOVAK.CFG"));
  board.SetConfig("SECWAIT", "1");
  const std::string alerts = rig.SocketDir() + "/alerts";
  rig.StartConsole({"--alert", WriteAlertScript(rig.SocketDir(), alerts)});
  std::size_t bells[2] = {0, 0};
  std::string pids[2];
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    DoorRun& door = rig.StartDoor();
    pids[call] = std::to_string(door.Process().Pid());
    PageTheConsole(rig, door, kReason);
    ASSERT_TRUE(rig.WaitFor([&] { return door.CallerSees(kNotAvailable); })) << rig.Dump();
    door.Remote().Send("x");
    EXPECT_EQ(door.Process().Wait(kTimeout), 0) << rig.Dump();
    ASSERT_TRUE(rig.WaitFor([&] { return Count(ReadFile(alerts), "\n") >= 2u * (call + 1); })) << ReadFile(alerts);
    bells[call] = Count(rig.Console().Output(), "\a");
  }
  EXPECT_EQ(bells[0], 1u);
  EXPECT_EQ(bells[1], 1u) << "no bell for the second page";
  const auto line = [&](const char* event, int call) {
    return "6|" + std::string(event) + "|" + pids[call] + "|" + std::string(kCallerName) + "|" + std::string(kReason) +
           "|" + pids[call] + "|" + UserName(getuid()) + "\n";
  };
  EXPECT_EQ(ReadFile(alerts), line("page", 0) + line("timed-out", 0) + line("repeat", 1) + line("timed-out", 1));
}

// A caller's name with quotes, a command substitution and escape sequences reaches the
// alert program as one argument of plain text, and the sysop's terminal as text only.
TEST(SysopConsole, AHostileNameArrivesAsOneCleanArgument) {
  ConsoleRig rig;
  const std::string name = "\"Q\" $(id)\x1b[6n\x1b]0;T\x07";  // 19 of the door's 20 characters
  rig.TheBoard().WriteDropFile(fixture::MakeExitInfo(name, "h\x1b" "c\x9b" "2J", 38400, kDropSeed));
  const std::string alerts = rig.SocketDir() + "/alerts";
  rig.StartConsole({"--alert", WriteAlertScript(rig.SocketDir(), alerts)});
  DoorRun& door = rig.StartDoor();
  PageTheConsole(rig, door, kReason);
  ASSERT_TRUE(rig.WaitFor([&] { return RowHas(rig, 1, "ruft"); })) << rig.Dump();
  EXPECT_NE(OverviewRow(rig, 1).find("\"Q\" $(id) "), std::string::npos) << OverviewRow(rig, 1);
  // (The caller's own terminal takes the name as the door sends it; only the console's
  // screen is looked at here.)
  rig.Console().Process().Type("1");
  ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees(kWaitText); })) << rig.Dump();
  rig.Console().Process().Type("j");
  ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees("HANS MEIER"); })) << rig.Dump();
  ASSERT_TRUE(rig.WaitFor([&] { return Count(ReadFile(alerts), "\n") >= 2; })) << ReadFile(alerts);
  const std::string pid = std::to_string(door.Process().Pid());
  EXPECT_EQ(ReadFile(alerts).substr(0, ReadFile(alerts).find('\n') + 1),
            "6|page|" + pid + "|\"Q\" $(id)|" + std::string(kReason) + "|" + pid + "|" + UserName(getuid()) + "\n");
  // The chat screen shows the name as the PC did: the ESCs as arrows, none sent raw.
  EXPECT_TRUE(rig.ConsoleSees("\u2190]0;T"));
  const std::string& shown = rig.Console().Output();
  for (const char* control : {"\x1b]", "\x1b[6n", "\x1b" "c", "\xc2\x9b"}) {
    EXPECT_EQ(shown.find(control), std::string::npos) << fixture::Printable(control);
  }
  door.Remote().Send("\x1b");
  EXPECT_EQ(door.Process().Wait(kTimeout), 0) << rig.Dump();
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

    ExpectTheRequestInTheDropFile(rig);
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
    TakeAndAnswer(rig, door, 1);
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
