// A caller pastes far more than the line's receive buffer holds: the door reads as it
// takes the keys in (flow control), loses none of them, and the call goes on.

#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

constexpr std::string_view kCarrierLost = "CARRIER LOST";

// Lines of letters, each ended by Enter, the last one "ENDE".
std::string Paste(std::size_t size) {
  std::string paste;
  while (paste.size() + 8 < size) {
    for (int i = 0; i < 38; ++i) paste += static_cast<char>('a' + (paste.size() + i) % 26);
    paste += "\r\n";
  }
  return paste + "ENDE\r\n";
}

// Sends in pieces, taking in both screens between them.
void SendPaste(Session& session, const std::string& paste) {
  for (std::size_t at = 0; at < paste.size(); at += 4096) {
    session.Remote().Send(std::string_view(paste).substr(at, 4096));
    session.WaitFor([] { return false; }, 5ms);
  }
}

TEST(Paste, ThousandsOfBytesAtOnceReachTheChatWhole) {
  for (const std::size_t size : {std::size_t{9000}, std::size_t{100000}}) {
    SCOPED_TRACE(size);
    Board board;
    Session session(board, "chatdoor", {"-s"}, Line::Telnet);
    ASSERT_TRUE(session.WaitChat()) << session.Dump();
    SendPaste(session, Paste(size));
    ASSERT_TRUE(session.WaitFor([&] { return session.SysopSees("ENDE") && session.CallerSees("ENDE"); }, 30s))
        << session.Dump();
    EXPECT_FALSE(session.SysopSees(kCarrierLost));
    session.Remote().Send("\x1b");
    EXPECT_EQ(session.End(), 0) << session.Dump();
  }
}

TEST(Paste, AReasonPastedWholeGoesOnToThePage) {
  Board board;
  Session session(board, "chatdoor", {}, Line::Telnet);
  ASSERT_TRUE(session.WaitCaller("Grund")) << session.Dump();
  // One line: its Enter comes last, so nothing is left to answer the page.
  SendPaste(session, std::string(9000, 'r') + "\r\n");
  // The spinner turns: the reason entry took its Enter and the sysop is paged.
  ASSERT_TRUE(session.WaitFor([&] { return session.CallerScreen().Glyph(20, 20) != U' '; })) << session.Dump();
  EXPECT_FALSE(session.SysopSees(kCarrierLost));
  session.Door().Type("x");
  ASSERT_TRUE(session.WaitChat()) << session.Dump();
  session.Remote().Send("\x1b");
  EXPECT_EQ(session.End(), 0) << session.Dump();
}

}  // namespace
}  // namespace e2e
