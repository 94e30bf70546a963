// Paging the sysop with the built door listening on a TCP port: the caller connects,
// types a reason, and the wait screen shows on both ends; a key of the sysop opens the
// chat, a wait without an answer leaves the reason and a chat request in the drop file.
// Both ways log the reason.

#include <signal.h>
#include <sys/stat.h>

#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/fixtures.h"

namespace e2e {
namespace {

constexpr std::string_view kWaitText = "DER SYSOP WIRD GERUFEN - EINEN MOMENT BITTE ...";
constexpr std::string_view kReason = "Frage zum Upload";
constexpr std::string_view kNotAvailable = "Kein Sysop am Platz";

// Waits for the page screen and types the reason.
void TypeReason(Session& session) {
  ASSERT_TRUE(session.WaitFor([&] { return session.Remote().Data().find("\x1b[2J") != std::string::npos; }))
      << session.Dump();
  // The reason field takes the text one column right of REASON-X.
  session.Remote().Send(std::string(kReason) + "\r\n");
}

// Waits for the wait screen's spinner (column 20, row 20) to turn: the wait has then
// dropped the one key that it discards at its start.
void WaitForTheWaitScreen(Session& session) {
  ASSERT_TRUE(session.WaitFor([&] {
    return session.Sysop().Glyph(20, 20) != U' ' && session.CallerScreen().Glyph(20, 20) != U' ';
  })) << session.Dump();
  for (const Screen* screen : {&session.Sysop(), &session.CallerScreen()}) {
    EXPECT_EQ(screen->Text(16, 13, static_cast<int>(kReason.size())), kReason) << session.Dump();
    EXPECT_EQ(screen->Text(17, 17, static_cast<int>(kWaitText.size())), kWaitText);
    EXPECT_EQ(screen->Text(26, 18, 30), "EINE TASTE BEENDET DAS WARTEN.");
    EXPECT_EQ(screen->Text(23, 20, 3), "-=[");
  }
}

void PageWithReason(Session& session) {
  TypeReason(session);
  WaitForTheWaitScreen(session);
}

// The two lines a page leaves in a new log, each behind the time of day: its creation
// and the reason.
void ExpectLogged(const Board& board) {
  const std::string log = board.ReadDoorFile("CHAT.LOG");
  const std::regex want("> \\d{1,2}:\\d{1,2}:\\d{1,2}  CREAtEd NEW l0GfilE \r\n"
                        "> \\d{1,2}:\\d{1,2}:\\d{1,2}  ToVAK ChAt V0.1 : REAS0N ENtEREd>" +
                        std::string(kReason) + "<\r\n");
  EXPECT_TRUE(std::regex_match(log, want)) << fixture::Printable(log);
}

TEST(Paging, TheSysopsKeyOpensTheChatOnBothEnds) {
  Board board;
  Session session(board, "chatdoor", {}, Line::Listen);
  PageWithReason(session);
  session.Door().Type("x");
  ASSERT_TRUE(session.WaitChat()) << session.Dump();
  EXPECT_FALSE(session.SysopSees(kWaitText));
  session.Remote().Send("ok");
  ASSERT_TRUE(session.WaitFor([&] { return session.Sysop().Text(3, 14, 2) == "ok"; })) << session.Dump();
  session.Door().Type("\x1b");
  EXPECT_EQ(session.End(), 0);
  EXPECT_TRUE(session.CallerSees("ToVAK ChAt V0.2")) << session.Dump();
  EXPECT_EQ(ByteChanges(board.DropFileWritten(), board.DropFile()), "") << "an answered page leaves no request";
  ExpectLogged(board);
}

// A sysop's key and a caller's character that wait together when the door runs again
// (it was stopped, or not scheduled for a while): the sysop's key answers the page, in
// each of 20 doors paging at once.
TEST(Paging, TheSysopsKeyAnswersWhenTheCallersCharacterWaitsBesideIt) {
  constexpr int kDoors = 20;
  std::vector<std::unique_ptr<Board>> boards;
  std::vector<std::unique_ptr<Session>> sessions;
  for (int i = 0; i < kDoors; ++i) {
    boards.push_back(std::make_unique<Board>());
    sessions.push_back(std::make_unique<Session>(*boards.back(), "chatdoor", std::vector<std::string>{}, Line::Listen));
  }
  for (auto& session : sessions) TypeReason(*session);
  for (auto& session : sessions) WaitForTheWaitScreen(*session);
  for (auto& session : sessions) {
    ASSERT_EQ(kill(session->Door().Pid(), SIGSTOP), 0);
    session->Remote().Send("y");
    session->Door().Type("x");
  }
  std::this_thread::sleep_for(100ms);
  for (auto& session : sessions) ASSERT_EQ(kill(session->Door().Pid(), SIGCONT), 0);
  int answered = 0;
  for (auto& session : sessions) {
    if (session->WaitChat() && !session->SysopSees(kNotAvailable)) ++answered;
    session->Door().Type("\x1b");
  }
  EXPECT_EQ(answered, kDoors);
  for (auto& session : sessions) EXPECT_EQ(session->End(), 0) << session->Dump();
}

// Also where the board's user may write the drop file but not the board directory.
TEST(Paging, NoAnswerLeavesTheReasonAndTheRequest) {
  for (const bool boardDirectoryWritable : {true, false}) {
    SCOPED_TRACE(boardDirectoryWritable ? "a board directory the door may write" : "a read-only board directory");
    Board board;
    board.SetConfig("SECWAIT", "2");
    int user = -1;
    if (!boardDirectoryWritable) {
      user = board.ForBoardUser();
      ASSERT_EQ(chmod(board.RaDir().c_str(), 0555), 0);
    }
    Session session(board, "chatdoor", {}, Line::Listen, {}, user);
    PageWithReason(session);
    // Two bar cells, then the time-out and the not-available screen.
    ASSERT_TRUE(session.WaitFor([&] { return session.CallerScreen().Text(23, 20, 8) == "-=[\u25a0\u25a0]=-"; }))
        << session.Dump();
    ASSERT_TRUE(session.WaitFor([&] {
      return session.CallerSees(kNotAvailable) && session.SysopSees(kNotAvailable);
    })) << session.Dump();
    EXPECT_EQ(ByteChanges(board.DropFileWritten(), board.DropFile()), "") << "written only after the caller's key";
    // Keys that come before the screen's last check are dropped: press until the closing.
    EXPECT_TRUE(session.PressUntil([&] { session.Remote().Send("x"); },
                                   [&] { return session.SysopSees("ToVAK ChAt V0.2"); }))
        << session.Dump();
    EXPECT_EQ(session.End(), 0);
    EXPECT_TRUE(session.CallerSees("ToVAK ChAt V0.2")) << session.Dump();
    EXPECT_TRUE(session.SysopSees("ToVAK ChAt V0.2"));

    const std::string after = board.DropFile();
    ASSERT_EQ(after.size(), board.DropFileWritten().size());
    EXPECT_EQ(after[fixture::kWantChatAt], '\1');
    EXPECT_EQ(fixture::CountedAt(after, fixture::kPageReasonAt), kReason);
    std::string want = board.DropFileWritten();
    want[fixture::kWantChatAt] = '\1';
    want.replace(fixture::kPageReasonAt, kReason.size() + 1, after.substr(fixture::kPageReasonAt, kReason.size() + 1));
    EXPECT_EQ(ByteChanges(want, after), "") << "only the request and the reason change";
    ExpectLogged(board);
  }
}

}  // namespace
}  // namespace e2e
