// The caller hangs up (closes the socket) at each place where the built door waits
// for the line: the door notices the dropped carrier at its next read, shows the red
// notice on the sysop's screen and ends with exit code 0, the drop file untouched and
// no closing banner. A board's SIGHUP or SIGTERM is the same hang-up: the same end,
// the same page record line, and the sysop console told which signal it was.

#include <signal.h>

#include <functional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/sysopcon_fixture.h"
#include "tests/support/fixtures.h"

namespace e2e {
namespace {

constexpr std::string_view kNoticeFrame = " ************************************";
constexpr std::string_view kNotice = " *  CARRIER LOST !!!!!!!!!!!!!!!!!! *";
constexpr int kRed = 4;

// Whether a row begins with `text` (the notice is written over the door's screen).
bool RowBegins(const Screen& screen, int row, std::string_view text) {
  return row >= 1 && row <= screen.Rows() && screen.Text(1, row, static_cast<int>(text.size())) == text;
}

// The row that begins with `text`, 0 when there is none.
int RowOf(const Screen& screen, std::string_view text) {
  for (int row = 1; row <= screen.Rows(); ++row) {
    if (RowBegins(screen, row, text)) return row;
  }
  return 0;
}

bool SpinnerTurns(Session& s) { return s.CallerScreen().Glyph(20, 20) != U' '; }

TEST(HangUp, CarrierLostWhereverTheDoorWaits) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* secwait;
    std::function<bool(Session&)> reach;  // drives the door to the place of the hang-up
  };
  const Case cases[] = {
      {"in the chat", {"-s"}, "30", [](Session& s) { return s.WaitChat(); }},
      {"in the reason entry", {}, "30", [](Session& s) { return s.WaitCaller("Grund"); }},
      {"while the sysop is paged", {}, "30",
       [](Session& s) {
         if (!s.WaitCaller("Grund")) return false;
         s.Remote().Send("Hilfe\r");
         return s.WaitFor([&] { return SpinnerTurns(s); });
       }},
      {"at the not-available screen", {}, "1",
       [](Session& s) {
         if (!s.WaitCaller("Grund")) return false;
         s.Remote().Send("Hilfe\r");
         return s.WaitCaller("Kein Sysop am Platz");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.SetConfig("SECWAIT", c.secwait);
    Session session(board, "chatdoor", c.args, Line::Telnet);
    ASSERT_TRUE(c.reach(session)) << session.Dump();
    session.Remote().HangUp();
    EXPECT_EQ(session.End(), 0) << session.Dump();
    const Screen& screen = session.Sysop();
    const int row = RowOf(screen, kNotice);
    ASSERT_GT(row, 1) << session.Dump();
    EXPECT_TRUE(RowBegins(screen, row - 1, kNoticeFrame));
    EXPECT_TRUE(RowBegins(screen, row + 1, kNoticeFrame));
    EXPECT_EQ(screen.Fg(2, row), kRed);
    EXPECT_EQ(screen.Fg(5, row), kRed);
    EXPECT_FALSE(session.SysopSees("ToVAK ChAt V0.2"));
    EXPECT_EQ(ByteChanges(board.DropFileWritten(), board.DropFile()), "");
  }
}

// The optional keywords go before everything else, where no scan can step over them.
void PutFirst(const Board& board, std::string_view line) {
  board.WriteDoorFile("TOVAK.CFG", std::string(line) + "\r\n" + board.ReadDoorFile("TOVAK.CFG"));
}

// The page record's one line, with `fields` (outcome, length, reason) a regular expression.
bool RecordIs(const Board& board, const std::string& fields) {
  const std::regex want("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d\t5\tErika Muster\tEri\t" +
                        fields + "\n");
  return std::regex_match(board.ReadDoorFile("PAGES.LOG"), want);
}

TEST(HangUp, ABoardsSignalEndsTheCallAsALostCarrier) {
  struct Place {
    const char* name;
    std::function<bool(Session&)> reach;
    const char* record;
  };
  const Place places[] = {
      {"in the chat",
       [](Session& s) {
         if (!s.WaitCaller("Grund")) return false;
         s.Remote().Send("Hilfe\r");
         if (!s.WaitFor([&] { return SpinnerTurns(s); })) return false;
         s.Door().Type("j");
         return s.WaitChat();
       },
       "answered\t\\d+\tHilfe"},
      {"in the reason entry", [](Session& s) { return s.WaitCaller("Grund"); }, "caller-left\t\t"},
      {"while the sysop is paged",
       [](Session& s) {
         if (!s.WaitCaller("Grund")) return false;
         s.Remote().Send("Hilfe\r");
         return s.WaitFor([&] { return SpinnerTurns(s); });
       },
       "caller-left\t\tHilfe"},
  };
  struct How {
    const char* name;
    int signal;  // 0: the caller closes the connection
  };
  for (const Place& place : places) {
    for (const How& how : {How{"closed", 0}, How{"SIGHUP", SIGHUP}, How{"SIGTERM", SIGTERM}}) {
      SCOPED_TRACE(std::string(place.name) + ", " + how.name);
      Board board;
      PutFirst(board, "PAGELOG pages.log");
      Session session(board, "chatdoor", {}, Line::Telnet, {"DOOR_NODE=5"});
      ASSERT_TRUE(place.reach(session)) << session.Dump();
      if (how.signal == 0) {
        session.Remote().HangUp();
      } else {
        session.Door().Signal(how.signal);
      }
      EXPECT_EQ(session.End(), 0) << session.Dump();
      EXPECT_GT(RowOf(session.Sysop(), kNotice), 1) << session.Dump();
      EXPECT_FALSE(session.SysopSees("ToVAK ChAt V0.2"));
      EXPECT_EQ(ByteChanges(board.DropFileWritten(), board.DropFile()), "");
      EXPECT_TRUE(RecordIs(board, place.record)) << fixture::Printable(board.ReadDoorFile("PAGES.LOG"));
    }
  }
}

// The board's signal in a chat the sysop answered at the console: the console's note
// says how the call ended, and the page record has the chat.
TEST(HangUp, TheConsoleIsToldWhichSignalEndedTheCall) {
  for (const int number : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(number);
    ConsoleRig rig;
    PutFirst(rig.TheBoard(), "PAGELOG pages.log");
    rig.StartConsole();
    DoorRun& door = rig.StartDoor({"DOOR_NODE=5"});
    PageTheConsole(rig, door, "Hilfe");
    rig.Console().Process().Type("5");
    ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees("DER SYSOP WIRD GERUFEN"); })) << rig.Dump();
    rig.Console().Process().Type("j");
    ASSERT_TRUE(rig.WaitFor([&] { return door.CallerSees("HANS MEIER"); })) << rig.Dump();
    door.Process().Signal(number);
    EXPECT_EQ(door.Process().Wait(kTimeout), 0) << rig.Dump();
    EXPECT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees("Anruf beendet (Exitcode 0, Signal " + std::to_string(number) + ")"); }))
        << rig.Dump();
    EXPECT_TRUE(RecordIs(rig.TheBoard(), "answered\t\\d+\tHilfe"))
        << fixture::Printable(rig.TheBoard().ReadDoorFile("PAGES.LOG"));
    EXPECT_EQ(rig.TheBoard().DropFile(), rig.TheBoard().DropFileWritten());
  }
}

// Any other request to end (SIGINT, SIGUSR1) reaches the door in its wait: the call is
// recorded as ended by that signal, the terminal is put back, and the door then ends by
// the signal itself, as the board sees it.
TEST(HangUp, AnotherSignalIsRecordedAsThatSignal) {
  for (const int number : {SIGINT, SIGUSR1}) {
    SCOPED_TRACE(number);
    Board board;
    PutFirst(board, "PAGELOG pages.log");
    Session session(board, "chatdoor", {}, Line::Telnet, {"DOOR_NODE=5"});
    ASSERT_TRUE(session.WaitCaller("Grund")) << session.Dump();
    session.Door().Signal(number);
    EXPECT_EQ(session.End(), 128 + number) << session.Dump();
    EXPECT_EQ(RowOf(session.Sysop(), kNotice), 0) << "no lost carrier";
    EXPECT_TRUE(RecordIs(board, "signal " + std::to_string(number) + "\t\t"))
        << fixture::Printable(board.ReadDoorFile("PAGES.LOG"));
  }
}

}  // namespace
}  // namespace e2e
