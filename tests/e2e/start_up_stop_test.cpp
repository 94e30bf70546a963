// The built door's start-up stops as the sysop sees them on the terminal: each missing
// piece or impossible setting ends the process with exit code 0 after its lines, in
// their colours, and the drop file stays as it was; an I/O failure ends with its number.

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

// Runs chatdoor against a fresh board for each case and compares the sysop's screen, the exit code
// and the drop file with what is expected. A case first changes the board, then the session runs
// to its end, and only then are the expected rows built from the same board, since they contain
// its paths. Small helpers supply the lines that several cases share, so each list also fixes how
// far start-up got before it stopped. The last test covers a failure that ends with a nonzero
// code.
struct Want {
  int row;
  std::string text;  // the row without its trailing blanks
  int color;         // of the row's second cell; -1: not checked
};

TEST(StartUpStop, EachMissingPieceEndsWithItsLines) {
  struct Case {
    const char* name;
    std::function<void(const Board&)> prepare;
    std::vector<std::string> args;
    // Handed to the session with the case. The first case passes the bare name RA and expects the
    // door to report that variable as missing.
    std::vector<std::string> env;
    std::function<std::vector<Want>(const Board&)> want;
  };
  // The file name follows HomePath directly, so that path must already end in a separator; RaDir
  // does not, and its line adds the slash. Row 0 is a placeholder.
  auto found = [](const Board& b, const char* name) {
    return Want{0, " * " + b.HomePath() + name + " gefunden", 7};
  };
  // Overwrites the placeholder rows with positions counted from 1. With CHAT.ANS missing, the
  // TOVAK.CFG line gets row 1, the red line row 2 and the blank row 3, so an extra or absent line
  // shifts the rest and fails.
  auto numbered = [](std::vector<Want> rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].row = static_cast<int>(i) + 1;
    return rows;
  };
  auto raLine = [](const Board& b) { return Want{0, " * RA Variable wurde gefunden. (RA=" + b.RaDir() + "/)", 7}; };
  auto homeLine = [](const Board& b) { return Want{0, " * HOMEPATH gefunden (Homepath=" + b.HomePath() + ")", 7}; };
  const Case cases[] = {
      {"RA not set", [](const Board&) {}, {"-l"}, {"RA"},
       [&](const Board&) {
         return numbered({{0, "", -1},
                          {0, "*** RA Variable nicht gefunden ***", 7},
                          {0, "*** Benutzen sie hierzu den Befehl SET RA=<pfad zu RA> ***", 7},
                          {0, "", -1}});
       }},
      {"TOVAK.CFG missing", [](const Board& b) { b.RemoveDoorFile("TOVAK.CFG"); }, {"-l"}, {},
       [&](const Board& b) {
         return numbered({{0, " * " + b.HomePath() + "TOVAK.CFG NICHT gefunden", 12}, {0, "", -1}});
       }},
      {"CHAT.ANS missing", [](const Board& b) { b.RemoveDoorFile("CHAT.ANS"); }, {"-l"}, {},
       [&](const Board& b) {
         return numbered({found(b, "TOVAK.CFG"), {0, " * " + b.HomePath() + "CHAT.ANS NICHT gefunden", 12}, {0, "", -1}});
       }},
      {"keyword missing", [](const Board& b) { b.DropConfig("SOUND"); }, {"-l"}, {},
       [&](const Board& b) {
         // The RA and HOMEPATH lines come before the complaint about SOUND, while a missing COM is
         // reported before either of them.
         return numbered({found(b, "TOVAK.CFG"), found(b, "CHAT.ANS"), found(b, "TOVAK.ANS"), raLine(b), homeLine(b),
                          {0, " * konnte Keyword SOUND nicht in der CFG finden", 7}, {0, "", -1}});
       }},
      {"no line driver", [](const Board&) {}, {}, {},
       [&](const Board& b) {
         // The missing driver does not stop start-up at once: the RA and HOMEPATH lines still
         // follow, and the closing error line comes after them.
         return numbered({found(b, "TOVAK.CFG"), found(b, "CHAT.ANS"), found(b, "TOVAK.ANS"),
                          {0, " X Fossil nicht gefunden !!!! (COM1/BAUD 38400)", 12}, raLine(b), homeLine(b),
                          {0, " XXX Ein Fehler ist aufgetreten !!!! Bitte beheben Sie ihn XXX", 12}, {0, "", -1}});
       }},
      {"COM 0", [](const Board& b) { b.SetConfig("COM", "0"); }, {}, {},
       [&](const Board& b) {
         return numbered({found(b, "TOVAK.CFG"), found(b, "CHAT.ANS"), found(b, "TOVAK.ANS"),
                          {0, "Falscher COM angegeben (COM =0)", 7}, {0, "", -1}});
       }},
      {"TOVAK.CFG a link to /dev/zero",
       [](const Board& b) {
         // symlink fails when the name already exists, so the real file has to go first.
         b.RemoveDoorFile("TOVAK.CFG");
         ASSERT_EQ(symlink("/dev/zero", (b.HomePath() + "TOVAK.CFG").c_str()), 0);
       },
       {"-l"}, {},
       [&](const Board& b) {
         // The link counts as found, but /dev/zero yields endless zero bytes and no keyword. The
         // door must therefore stop reading by itself and report COM, or the session would never
         // end this way.
         return numbered({found(b, "TOVAK.CFG"), found(b, "CHAT.ANS"), found(b, "TOVAK.ANS"),
                          {0, " * konnte Keyword COM nicht in der CFG finden", 7}, {0, "", -1}});
       }},
      {"BAUD 115200", [](const Board& b) { b.SetConfig("BAUD", "115200"); }, {}, {},
       [&](const Board& b) {
         // The value shown is the setting reduced to 16 bits: 115200 - 65536 = 49664.
         return numbered({found(b, "TOVAK.CFG"), found(b, "CHAT.ANS"), found(b, "TOVAK.ANS"),
                          {0, "Unzul\u00e4ssige Baudzahl (Baud =49664)", 7}, {0, "", -1}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    c.prepare(board);
    Session session(board, "chatdoor", c.args, Line::None, c.env);
    // Waits for the door to end before the screen is read, so the rows compared are the final
    // ones.
    EXPECT_EQ(session.End(), 0);
    const Screen& screen = session.Sysop();
    for (const Want& want : c.want(board)) {
      EXPECT_EQ(screen.Row(want.row), want.text) << "row " << want.row << "\n" << session.Dump();
      if (want.color >= 0) {
        // Many of these lines begin with a space, but every row with a colour to check has a
        // printed character in column 2.
        EXPECT_EQ(screen.Fg(2, want.row), want.color) << "row " << want.row;
      }
    }
    EXPECT_EQ(ByteChanges(board.DropFileWritten(), board.DropFile()), "");
  }
}

TEST(StartUpStop, ShortChatTimeTableIsARunTimeError) {
  Board board;
  board.WriteDoorFile("TOV_TIME.K7R", std::string(335, '\1'));
  Session session(board, "chatdoor", {"-l"}, Line::None);
  // Unlike the stops in the table, which exit with 0, this one passes its error number on as the
  // exit code.
  EXPECT_EQ(session.End(), 100);
  EXPECT_TRUE(session.SysopSees("Runtime error 100")) << session.Dump();
  EXPECT_FALSE(session.SysopSees("ToVAK ChAt V0.2"));
  EXPECT_EQ(ByteChanges(board.DropFileWritten(), board.DropFile()), "");
}

}  // namespace
}  // namespace e2e
