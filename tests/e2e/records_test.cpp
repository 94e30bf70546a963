// What the built door keeps for the sysop: the page record's line for every way a call
// ends, doors of several nodes appending to one record at once, and a chat transcript
// that holds every finished line even when the door is killed in the chat; and the
// drop file that make_board writes from a UTF-8 name.

#include <signal.h>

#include <filesystem>
#include <functional>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/fixtures.h"

namespace e2e {
namespace {

// Both texts are watched for on screen: the first on the caller's side once the wait ends without
// a chat, the second on the sysop's side as the door closes.
constexpr std::string_view kNotAvailable = "Kein Sysop am Platz";
constexpr std::string_view kClosing = "ToVAK ChAt V0.2";

// The optional keywords go before everything else, where no scan can step over them.
void PutFirst(const Board& board, std::string_view line) {
  // The file is rewritten with the new line ahead of the old text, so of two calls the later one
  // ends up on top. Every test here calls it before its Session starts.
  board.WriteDoorFile("TOVAK.CFG", std::string(line) + "\r\n" + board.ReadDoorFile("TOVAK.CFG"));
}

// One look at one cell, which stays blank until the wait begins. It shows that the spinner has
// been drawn, not that it moves.
bool SpinnerTurns(Session& s) { return s.CallerScreen().Glyph(20, 20) != U' '; }

// Returns only when the door is in the wait, so a key sent after it acts on the page and cannot
// fall into the reason entry. False means that the prompt or the spinner never came.
bool Page(Session& s, std::string_view reason) {
  if (!s.WaitCaller("Grund")) return false;
  s.Remote().Send(std::string(reason) + "\r");
  return s.WaitFor([&] { return SpinnerTurns(s); });
}

// Presses the caller's keys until the closing banner shows.
bool CallerLeaves(Session& s) {
  // The key is repeated because the no-chat-time case calls this without first waiting for its
  // screen to appear.
  return s.PressUntil([&] { s.Remote().Send("x"); }, [&] { return s.SysopSees(kClosing); });
}

TEST(PageRecord, EveryWayACallEndsLeavesItsLine) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Runs before PAGELOG is put in, so the keyword still stands first when this step has changed
    // TOVAK.CFG.
    std::function<void(Board&)> arrange;
    // False when an awaited screen did not come; the test then stops with a dump of the session.
    std::function<bool(Session&)> drive;
    // Tabs part the fields, and a call without a chat leaves its length empty: "declined\t\tHilfe"
    // has nothing between the two tabs.
    const char* fields;  // outcome, length, reason: a regular expression
  };
  const auto none = [](Board&) {};
  const Case cases[] = {
      {"answered", {}, none,
       [](Session& s) {
         if (!Page(s, "Hilfe")) return false;
         s.Door().Type("j");
         if (!s.WaitChat()) return false;
         s.Door().Type("\x1b");
         return true;
       },
       "answered\t\\d+\tHilfe"},
      {"declined", {}, none,
       [](Session& s) {
         if (!Page(s, "Hilfe")) return false;
         s.Door().Type("\x1b");
         return s.WaitCaller(kNotAvailable) && CallerLeaves(s);
       },
       "declined\t\tHilfe"},
      {"timed out", {}, [](Board& b) { b.SetConfig("SECWAIT", "1"); },
       [](Session& s) { return Page(s, "Hilfe") && s.WaitCaller(kNotAvailable) && CallerLeaves(s); },
       "timed-out\t\tHilfe"},
      {"caller key", {}, none,
       [](Session& s) {
         if (!Page(s, "Hilfe")) return false;
         // The same key is needed twice: this one ends the wait, and CallerLeaves presses it again
         // to leave the screen that follows.
         s.Remote().Send("x");
         return s.WaitCaller(kNotAvailable) && CallerLeaves(s);
       },
       "caller-key\t\tHilfe"},
      {"caller left", {}, none,
       [](Session& s) {
         if (!s.WaitCaller("Grund")) return false;
         s.Remote().HangUp();
         return true;
       },
       "caller-left\t\t"},
      {"reason too short", {}, none,
       [](Session& s) {
         if (!s.WaitCaller("Grund")) return false;
         // Two characters and Enter fall short of the minimum, yet the record keeps "ab" as the
         // reason.
         s.Remote().Send("ab\r");
         return true;
       },
       "reason-too-short\t\tab"},
      {"reason entry left", {}, none,
       [](Session& s) {
         if (!s.WaitCaller("Grund")) return false;
         // Escape instead of Enter drops what was typed, so here the reason field must stay empty.
         s.Remote().Send("ab\x1b");
         return true;
       },
       "reason-entry-left\t\t"},
      {"no chat time", {}, [](Board& b) { b.WriteDoorFile("TOV_TIME.K7R", std::string(336, '\0')); },
       [](Session& s) { return CallerLeaves(s); }, "no-chat-time\t\t"},
      {"direct chat", {"-s"}, none,
       [](Session& s) {
         if (!s.WaitChat()) return false;
         s.Door().Type("\x1b");
         return true;
       },
       "direct-chat\t\\d+\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    c.arrange(board);
    PutFirst(board, "PAGELOG pages.log");
    Session session(board, "chatdoor", c.args, Line::Telnet, {"DOOR_NODE=5"});
    ASSERT_TRUE(c.drive(session)) << session.Dump();
    // The door has to be gone before the record is read. All nine ways of ending count as a normal
    // exit, even the hang-up.
    EXPECT_EQ(session.End(), 0) << session.Dump();
    // Configuration values are upper-cased, so "pages.log" is read back as PAGES.LOG.
    const std::string record = board.ReadDoorFile("PAGES.LOG");
    // regex_match must cover the whole file, so a second line, or anything after the first, fails
    // the case as well.
    const std::regex want("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d\t5\tErika Muster\tEri\t" +
                          std::string(c.fields) + "\n");
    EXPECT_TRUE(std::regex_match(record, want)) << fixture::Printable(record);
  }
}

// Four nodes' doors at the no-chat-time screen at once, one record: four whole lines.
TEST(PageRecord, DoorsOfSeveralNodesShareOneRecord) {
  Board board;
  board.WriteDoorFile("TOV_TIME.K7R", std::string(336, '\0'));
  PutFirst(board, "PAGELOG pages.log");
  // All four doors are started before the first gets a key. The board is declared earlier and so
  // outlives the sessions that use it.
  std::vector<std::unique_ptr<Session>> doors;
  for (int node = 1; node <= 4; ++node) {
    doors.push_back(std::make_unique<Session>(board, "chatdoor", std::vector<std::string>{}, Line::Telnet,
                                              std::vector<std::string>{"DOOR_NODE=" + std::to_string(node)}));
  }
  for (auto& door : doors) {
    ASSERT_TRUE(CallerLeaves(*door)) << door->Dump();
    EXPECT_EQ(door->End(), 0);
  }
  const std::string record = board.ReadDoorFile("PAGES.LOG");
  std::set<std::string> nodes;
  const std::regex line("[^\t\n]+\t(\\d)\tErika Muster\tEri\tno-chat-time\t\t\n");
  for (auto it = std::sregex_iterator(record.begin(), record.end(), line); it != std::sregex_iterator(); ++it) {
    nodes.insert((*it)[1]);
  }
  // The set shows that each node left a well-formed line, but it would hide a duplicate. The
  // newline count below catches that: node 1 written twice gives four nodes but five lines.
  EXPECT_EQ(nodes, (std::set<std::string>{"1", "2", "3", "4"})) << fixture::Printable(record);
  EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 4);
}

// A door ended by a signal during the wait records it: the board's SIGTERM as the
// caller's hang-up, another signal by its number; the board sees the signal's end.
TEST(PageRecord, ASignalInTheWaitIsRecordedAsSuch) {
  struct Case {
    int signal;
    int exitCode;
    const char* outcome;
  };
  // Only SIGTERM ends with 0. The others give 128 plus their number, so SIGINT, signal 2, is
  // expected as 130.
  for (const Case& c : {Case{SIGTERM, 0, "caller-left"}, Case{SIGUSR1, 128 + SIGUSR1, "signal 10"},
                        Case{SIGINT, 128 + SIGINT, "signal 2"}}) {
    SCOPED_TRACE(c.outcome);
    Board board;
    PutFirst(board, "PAGELOG pages.log");
    Session session(board, "chatdoor", {}, Line::Telnet, {"DOOR_NODE=5"});
    ASSERT_TRUE(Page(session, "Hallo")) << session.Dump();
    session.Door().Signal(c.signal);
    EXPECT_EQ(session.End(), c.exitCode) << session.Dump();
    const std::regex want("[^\t]+\t5\tErika Muster\tEri\t" + std::string(c.outcome) + "\t\tHallo\n");
    const std::string record = board.ReadDoorFile("PAGES.LOG");
    EXPECT_TRUE(std::regex_match(record, want)) << fixture::Printable(record);
  }
}

TEST(Transcript, EveryFinishedLineSurvivesAKill) {
  Board board;
  // Made before the door starts because file() below iterates over it, and directory_iterator
  // throws if the path does not exist.
  std::filesystem::create_directory(board.DoorDir() + "/chats");
  PutFirst(board, "TRANSCRIPT chats");
  Session session(board, "chatdoor", {"-s"}, Line::Telnet, {"DOOR_NODE=3"});
  ASSERT_TRUE(session.WaitChat()) << session.Dump();
  // Reads the first entry found, which is enough since one door writes one transcript on this
  // fresh board. Before that file exists the result is empty, so the waits simply try again.
  const auto file = [&]() -> std::string {
    for (const auto& entry : std::filesystem::directory_iterator(board.DoorDir() + "/chats")) {
      return board.ReadDoorFile("chats/" + entry.path().filename().string());
    }
    return "";
  };
  session.Door().Type("Hallo Erika\r");
  // The sysop's line must be in the file before the caller types, which fixes the order the final
  // pattern expects.
  ASSERT_TRUE(session.WaitFor([&] { return file().find("\tsysop\t") != std::string::npos; })) << file();
  // Code page 437 bytes for "Grüß dich", ended by Enter, then a second line left without one.
  session.Remote().Send("Gr\x81\xe1 dich\rnoch nicht fertig");
  ASSERT_TRUE(session.WaitFor([&] { return file().find("\tcaller\t") != std::string::npos; })) << file();
  // Proves that the door has taken in the unfinished line. Without this wait, its absence from the
  // transcript could just mean that it had not arrived yet.
  ASSERT_TRUE(session.WaitFor([&] { return session.Sysop().Text(3, 15, 4) == "noch"; })) << session.Dump();
  // SIGKILL cannot be caught, so the door gets no chance to write anything on its way out.
  session.Door().Signal(SIGKILL);
  session.End();

  std::string name;
  for (const auto& entry : std::filesystem::directory_iterator(board.DoorDir() + "/chats")) {
    name = entry.path().filename().string();
  }
  EXPECT_TRUE(std::regex_match(name, std::regex("\\d{8}-\\d{6}-3\\.txt"))) << name;
  // The caller's bytes come back as UTF-8, and as the whole file must match, "noch nicht fertig"
  // may not appear in it.
  const std::regex want(
      "# chat of [^\n]+, node 3, caller Erika Muster \\(Eri\\)\n"
      "\\d\\d:\\d\\d:\\d\\d\tsysop\tHallo Erika\n"
      "\\d\\d:\\d\\d:\\d\\d\tcaller\tGr\xC3\xBC\xC3\x9F dich\n");
  EXPECT_TRUE(std::regex_match(file(), want)) << fixture::Printable(file());
}

// make_board stores a UTF-8 name in code page 437: both ends see it as typed.
TEST(MakeBoard, AUtf8NameShowsRightOnTheChatScreen) {
  Board board;
  // Replaces the board's drop file, so it has to run before the door starts. The single quotes
  // keep the name with its space one argument.
  const std::string command = BuiltProgram("make_board") + " " + board.RaDir() +
                              " --name 'J\xC3\xBCrgen S\xC3\xBC\xC3\x9F' --handle '\xC3\x84nne' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The 13 bytes of the UTF-8 name become 10, one per character: ü is 0x81 and ß is 0xE1.
  EXPECT_EQ(fixture::CountedAt(board.DropFile(), 241), "J\x81rgen S\x81\xe1");
  Session session(board, "chatdoor", {"-s"}, Line::Telnet);
  // The handle is the chat screen's last text.
  ASSERT_TRUE(session.WaitFor([&] {
    // Once the handle stands on both screens the name has been drawn too, so the loop below can
    // compare it without waiting.
    return session.Sysop().Text(51, 13, 4) == "\xC3\x84nne" && session.CallerScreen().Text(51, 13, 4) == "\xC3\x84nne";
  })) << session.Dump();
  for (const Screen* screen : {&session.Sysop(), &session.CallerScreen()}) {
    EXPECT_EQ(screen->Text(16, 13, 10), "J\xC3\xBCrgen S\xC3\xBC\xC3\x9F") << session.Dump();
  }
  session.Door().Type("\x1b");
  EXPECT_EQ(session.End(), 0);
}

}  // namespace
}  // namespace e2e
