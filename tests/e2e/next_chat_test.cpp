// The next chat time on the built door's no-chat-time screen: with the table allowing
// only the half hour before the current one, the next chat lies a week ahead, across
// the end of the table's week, and both ends see it in the door's code page 437.

#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

TEST(NextChat, AWeekAheadAcrossTheEndOfTheWeek) {
  const std::time_t now = std::time(nullptr);
  std::tm utc = {};
  gmtime_r(&now, &utc);
  const int day = (utc.tm_wday + 6) % 7;  // Monday first
  const int current = day * 48 + utc.tm_hour * 2 + (utc.tm_min >= 30 ? 1 : 0);
  // A later half hour is forbidden as well, so the answer holds if the clock moves on.
  const int allowed = (current + 335) % 336;
  std::string table(336, '\0');
  table[static_cast<std::size_t>(allowed)] = 1;
  const char* const names[] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
  char want[40];
  std::snprintf(want, sizeof want, "N\xC3\xA4" "chster Chat: %s %02d:%02d", names[allowed / 48], allowed % 48 / 2,
                allowed % 2 * 30);

  Board board;
  board.WriteDoorFile("TOV_TIME.K7R", table);
  board.WriteDoorFile("TOVAK.CFG", "NEXTCHAT-X 10\r\nNEXTCHAT-Y 2\r\n" + board.ReadDoorFile("TOVAK.CFG"));
  Session session(board, "chatdoor", {}, Line::Telnet, {"TZ=UTC"});
  ASSERT_TRUE(session.WaitFor([&] {
    return session.CallerScreen().Text(10, 2, 23) == want && session.Sysop().Text(10, 2, 23) == want;
  })) << session.Dump();
  EXPECT_NE(session.Remote().Data().find("N\x84" "chster Chat: "), std::string::npos) << "code page 437 on the wire";
  EXPECT_TRUE(session.PressUntil([&] { session.Remote().Send("x"); },
                                 [&] { return session.SysopSees("ToVAK ChAt V0.2"); }));
  EXPECT_EQ(session.End(), 0);
}

}  // namespace
}  // namespace e2e
