// The caller hangs up (closes the socket) at each place where the built door waits
// for the line: the door notices the dropped carrier at its next read, shows the red
// notice on the sysop's screen and ends with exit code 0, the drop file untouched and
// no closing banner.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_fixture.h"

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

}  // namespace
}  // namespace e2e
