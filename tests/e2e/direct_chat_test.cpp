// The direct chat ("-s") of the built door over a telnet line handed down as a socket:
// both screens show both panes as they fill, telnet commands stay out of the panes,
// ESC from the sysop ends with the closing banner on both ends, and the drop file
// loses only its chat request.

#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/fixtures.h"

namespace e2e {
namespace {

using namespace std::string_view_literals;

// The sample layout: the sysop's pane from column 3 of row 3, the caller's from row 14.
constexpr int kPaneColumn = 3;
constexpr int kSysopRow = 3;
constexpr int kUserRow = 14;
constexpr int kSysopFg = 14;
constexpr int kUserFg = 11;

TEST(DirectChat, BothPanesOnBothScreensAndTheDropFileCleared) {
  Board board;
  std::string drop = board.DropFileWritten();
  drop[fixture::kWantChatAt] = '\1';
  board.WriteDropFile(drop);

  Session session(board, "chatdoor", {"-s"}, Line::Telnet);
  ASSERT_TRUE(session.WaitChat()) << session.Dump();
  EXPECT_NE(session.Door().Output().find(" * Fossil gefunden (COM1/BAUD 38400)\r\n"), std::string::npos);
  // The door offers to echo and to suppress go-ahead before anything else.
  EXPECT_EQ(session.Remote().Wire().substr(0, 6), "\xff\xfb\x01\xff\xfb\x03");
  for (const Screen* screen : {&session.Sysop(), &session.CallerScreen()}) {
    EXPECT_EQ(screen->Text(14, 2, 10), "HANS MEIER") << session.Dump();
    EXPECT_EQ(screen->Text(16, 13, 12), std::string(kCallerName));
    EXPECT_EQ(screen->Text(51, 13, 3), std::string(kCallerHandle));
  }

  session.Door().Type("Hallo");
  ASSERT_TRUE(session.WaitFor([&] {
    return session.Sysop().Text(kPaneColumn, kSysopRow, 5) == "Hallo" &&
           session.CallerScreen().Text(kPaneColumn, kSysopRow, 5) == "Hallo";
  })) << session.Dump();

  // The caller's negotiation is answered, not drawn; CR NUL is one carriage return.
  session.Remote().Send("\xff\xfd\x01\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"sv);
  session.Remote().Send("Hi\r\0"sv);
  session.Remote().Send("\xff\xff!");
  ASSERT_TRUE(session.WaitFor([&] {
    return session.Sysop().Text(kPaneColumn + 1, kUserRow + 1, 1) == "!" &&
           session.CallerScreen().Text(kPaneColumn + 1, kUserRow + 1, 1) == "!";
  })) << session.Dump();
  for (const Screen* screen : {&session.Sysop(), &session.CallerScreen()}) {
    EXPECT_EQ(screen->Text(kPaneColumn, kUserRow, 3), "Hi ") << session.Dump();
    // An escaped IAC reaches the chat as the byte 255, which the PC shows as a blank.
    EXPECT_EQ(screen->Byte(kPaneColumn, kUserRow + 1), 255);
    EXPECT_EQ(screen->Fg(kPaneColumn, kSysopRow), kSysopFg);
    EXPECT_EQ(screen->Fg(kPaneColumn, kUserRow), kUserFg);
    EXPECT_EQ(screen->Text(kPaneColumn, kSysopRow + 1, 76), std::string(76, ' ')) << "nothing more in the sysop's pane";
    EXPECT_EQ(screen->Text(kPaneColumn, kUserRow + 2, 76), std::string(76, ' ')) << "nothing more in the caller's pane";
  }
  // The door declines the window-size option it was offered (IAC DONT NAWS).
  EXPECT_NE(session.Remote().Commands().find("\xff\xfe\x1f"), std::string::npos)
      << fixture::Printable(session.Remote().Commands());

  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(session.CallerScreen().Row(row), session.Sysop().Row(row)) << "row " << row;
  }

  session.Door().Type("\x1b");
  EXPECT_EQ(session.End(), 0);
  for (const Screen* screen : {&session.Sysop(), &session.CallerScreen()}) {
    EXPECT_EQ(screen->Text(20, 9, 28), "            ToVAK ChAt V0.2 ") << session.Dump();
    EXPECT_EQ(screen->Fg(32, 9), 15);
  }
  EXPECT_TRUE(session.Remote().Closed());

  const std::string after = board.DropFile();
  ASSERT_EQ(after.size(), drop.size());
  EXPECT_EQ(after[fixture::kWantChatAt], '\0');
  drop[fixture::kWantChatAt] = '\0';
  EXPECT_EQ(ByteChanges(drop, after), "") << "only the chat request changes";
}

// Code page 437 on the line: the sysop's UTF-8 "ä" goes out as the PC byte 0x84, or
// as UTF-8 again to a caller whose terminal speaks it; the caller's "ö" comes back.
// With UTF-8 input only, the output stays code page 437 for a board that converts it,
// and a code page 437 caller on the same board is read right too.
TEST(DirectChat, UmlautsCrossTheLineInTheCallersCharacterSet) {
  struct Case {
    const char* name;
    Line line;
    std::string_view sysopWire;   // what the caller receives for the sysop's key
    std::string_view callerWire;  // what the caller sends for its key
  };
  const Case cases[] = {
      {"telnet", Line::Telnet, "\x84", "\x94"},
      {"telnet, utf8", Line::TelnetUtf8, "\xc3\xa4", "\xc3\xb6"},
      {"telnet, utf8in", Line::TelnetUtf8Input, "\x84", "\xc3\xb6"},
      {"telnet, utf8in, a code page 437 caller", Line::TelnetUtf8Input, "\x84", "\x94"},
      {"raw", Line::Raw, "\x84", "\x94"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    Session session(board, "chatdoor", {"-s"}, c.line);
    ASSERT_TRUE(session.WaitChat()) << session.Dump();
    const std::size_t before = session.Remote().Data().size();
    session.Door().Type("\xc3\xa4");
    ASSERT_TRUE(session.WaitFor([&] {
      return session.CallerScreen().Text(kPaneColumn, kSysopRow, 1) == "\u00e4" &&
             session.Sysop().Text(kPaneColumn, kSysopRow, 1) == "\u00e4";
    })) << session.Dump();
    EXPECT_NE(session.Remote().Data().find(c.sysopWire, before), std::string::npos)
        << fixture::Printable(session.Remote().Data().substr(before));

    session.Remote().Send(c.callerWire);
    ASSERT_TRUE(session.WaitFor([&] {
      return session.Sysop().Text(kPaneColumn, kUserRow, 1) == "\u00f6" &&
             session.CallerScreen().Text(kPaneColumn, kUserRow, 1) == "\u00f6";
    })) << session.Dump();
    session.Door().Type("\x1b");
    EXPECT_EQ(session.End(), 0);
  }
}

}  // namespace
}  // namespace e2e
