// The caller hangs up (closes the socket) at each place where the built door waits
// for the line: the door notices the dropped carrier at its next read, shows the red
// notice on the sysop's screen and ends with exit code 0, no closing banner, the drop
// file untouched but at the not-available screen, which leaves the request there as
// the caller's key would. A board's SIGHUP or SIGTERM is the same hang-up: the same
// end, the same page record line, and the sysop console told which signal it was.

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

// The drop file as the door found it, with the request for `reason` when asked.
std::string DropAfter(const Board& board, bool request, std::string_view reason) {
  std::string drop = board.DropFileWritten();
  if (!request) return drop;
  drop[fixture::kWantChatAt] = '\1';
  drop[fixture::kPageReasonAt] = static_cast<char>(reason.size());
  drop.replace(fixture::kPageReasonAt + 1, reason.size(), reason);
  return drop;
}

// Reaches the not-available screen after a wait of SECWAIT 1.
bool ReachNotAvailable(Session& s) {
  if (!s.WaitCaller("Grund")) return false;
  s.Remote().Send("Hilfe\r");
  return s.WaitCaller("Kein Sysop am Platz");
}

TEST(HangUp, CarrierLostWhereverTheDoorWaits) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* secwait;
    std::function<bool(Session&)> reach;  // drives the door to the place of the hang-up
    bool request = false;                 // the request is left in the drop file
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
      {"at the not-available screen", {}, "1", ReachNotAvailable, true},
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
    EXPECT_EQ(ByteChanges(DropAfter(board, c.request, "Hilfe"), board.DropFile()), "");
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
    const char* secwait = "30";
    bool request = false;  // the request is left in the drop file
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
      {"at the not-available screen", ReachNotAvailable, "timed-out\t\tHilfe", "1", true},
  };
  struct How {
    const char* name;
    int signal;  // 0: the caller closes the connection
  };
  for (const Place& place : places) {
    for (const How& how : {How{"closed", 0}, How{"SIGHUP", SIGHUP}, How{"SIGTERM", SIGTERM}}) {
      SCOPED_TRACE(std::string(place.name) + ", " + how.name);
      Board board;
      board.SetConfig("SECWAIT", place.secwait);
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
      EXPECT_EQ(ByteChanges(DropAfter(board, place.request, "Hilfe"), board.DropFile()), "");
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

// Any other request to end (SIGINT, SIGUSR1) reaches the door where it waits: the call
// is recorded as ended by that signal (a chat with its length), the terminal is put
// back, and the door then ends by the signal itself, as the board sees it; the drop
// file keeps no request, also at the not-available screen.
TEST(HangUp, AnotherSignalIsRecordedAsThatSignal) {
  struct Place {
    const char* name;
    std::vector<std::string> args;
    const char* secwait;
    std::function<bool(Session&)> reach;
    std::function<std::string(const std::string&)> record;  // of the outcome "signal N"
  };
  const Place places[] = {
      {"in the reason entry", {}, "30", [](Session& s) { return s.WaitCaller("Grund"); },
       [](const std::string& signal) { return signal + "\t\t"; }},
      {"in the chat", {"-s"}, "30", [](Session& s) { return s.WaitChat(); },
       [](const std::string& signal) { return signal + "\t\\d+\t"; }},
      // The page's outcome was written when that screen came.
      {"at the not-available screen", {}, "1", ReachNotAvailable,
       [](const std::string&) { return std::string("timed-out\t\tHilfe"); }},
  };
  for (const Place& place : places) {
    for (const int number : {SIGINT, SIGUSR1}) {
      SCOPED_TRACE(std::string(place.name) + ", signal " + std::to_string(number));
      Board board;
      board.SetConfig("SECWAIT", place.secwait);
      PutFirst(board, "PAGELOG pages.log");
      Session session(board, "chatdoor", place.args, Line::Telnet, {"DOOR_NODE=5"});
      ASSERT_TRUE(place.reach(session)) << session.Dump();
      session.Door().Signal(number);
      EXPECT_EQ(session.End(), 128 + number) << session.Dump();
      EXPECT_EQ(RowOf(session.Sysop(), kNotice), 0) << "no lost carrier";
      EXPECT_TRUE(RecordIs(board, place.record("signal " + std::to_string(number))))
          << fixture::Printable(board.ReadDoorFile("PAGES.LOG"));
      EXPECT_EQ(ByteChanges(board.DropFileWritten(), board.DropFile()), "");
    }
  }
}

}  // namespace
}  // namespace e2e
