// A caller's name and handle (chosen at registration, stored in the drop file) full of
// terminal controls: OSC, DCS, the cursor report, a reset, C1 bytes. The door's own
// terminal shows them as the PC did and takes none of them as a control, in a UTF-8
// and in a C locale.

#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/fixtures.h"

namespace e2e {
namespace {

TEST(HostileName, NoControlOfANameReachesTheSysopsTerminal) {
  const std::string name = "\x1b]0;T\x07\x1bP1\x1b\\\x1b[6n\x1b" "c\x9b" "2J";  // the door's 20 characters
  const std::string handle = "\x9d\x1b[>c\x1b]52;c;e\x07";
  struct Case {
    const char* lang;
    std::string shown;  // how the start of the name shows
  };
  const Case cases[] = {{"LANG=C.UTF-8", "\u2190]0;T"}, {"LANG=C", " ]0;T"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    Board board;
    board.WriteDropFile(fixture::MakeExitInfo(name, handle, 38400, kDropSeed));
    Session session(board, "chatdoor", {"-s"}, Line::Telnet, {c.lang});
    ASSERT_TRUE(session.WaitFor([&] { return session.Door().Output().find(c.shown) != std::string::npos; }))
        << fixture::Printable(session.Door().Output());
    session.WaitFor([] { return false; }, std::chrono::milliseconds(200));
    const std::string& out = session.Door().Output();
    for (const char* control : {"\x1b]", "\x1bP", "\x1b[6n", "\x1b" "c", "\x1b[>c", "\x1b\\"}) {
      EXPECT_EQ(out.find(control), std::string::npos) << fixture::Printable(control);
    }
    for (unsigned char byte : out) {
      if (std::string(c.lang) == "LANG=C") {
        ASSERT_FALSE(byte >= 0x80 && byte < 0xA0) << static_cast<int>(byte);
      }
    }
    EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos) << "no C1 control in UTF-8 either";
    session.Door().Type("\x1b");
    EXPECT_EQ(session.End(), 0) << session.Dump();
  }
}

}  // namespace
}  // namespace e2e
