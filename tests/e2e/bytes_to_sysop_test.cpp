// What a caller's bytes do on the sysop's side: a flood of BELs rings the sysop's
// terminal at most once a second, at the door's own terminal and at the console, while
// the caller's line gets every byte as before; control codes in a caller's name show as
// their glyphs on the console; the console and its alert program get the whole name.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/sysopcon_fixture.h"
#include "tests/support/fixtures.h"

namespace e2e {
namespace {

constexpr int kBells = 200;
constexpr std::string_view kNotAvailable = "Kein Sysop am Platz";

long Count(const std::string& text, char byte) {
  long n = 0;
  for (char c : text) n += c == byte;
  return n;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The most bells a terminal may have heard in `elapsed`: one, and one more a second.
long MostBells(std::chrono::steady_clock::duration elapsed) {
  return 1 + std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
}

TEST(BytesToTheSysop, ACallersBellsRingTheDoorsTerminalAtMostOnceASecond) {
  Board board;
  Session session(board, "chatdoor", {"-s"}, Line::Telnet);
  ASSERT_TRUE(session.WaitChat()) << session.Dump();
  const std::size_t before = session.Door().Output().size();
  const std::size_t wireBefore = session.Remote().Data().size();
  const auto begun = std::chrono::steady_clock::now();
  session.Remote().Send(std::string(kBells, '\a') + "QQ");
  ASSERT_TRUE(session.WaitFor([&] { return session.SysopSees("QQ"); }))
      << session.Dump();
  const auto elapsed = std::chrono::steady_clock::now() - begun;
  const long rung = Count(session.Door().Output().substr(before), '\a');
  EXPECT_GE(rung, 1);
  EXPECT_LE(rung, MostBells(elapsed));
  // The caller's line is not the sysop's: the echo there has every BEL.
  ASSERT_TRUE(session.WaitFor([&] { return session.CallerSees("QQ"); }));
  EXPECT_EQ(Count(session.Remote().Data().substr(wireBefore), '\a'), kBells);
  session.Door().Type("\x1b");
  EXPECT_EQ(session.End(), 0);
}

// Control codes in the caller's name and typed reason: the sysop's screen shows their
// glyphs, the caller's line gets the bytes as before.
TEST(BytesToTheSysop, ControlCodesOfACallerShowAsGlyphsOnTheSysopsScreen) {
  const std::string name = "Max\tMu\rX\bY";
  const std::string shown = "Max\u25cbMu\u266aX\u25d8Y";
  {
    Board board;
    board.WriteDropFile(fixture::MakeExitInfo(name, "Eri", 38400, kDropSeed));
    Session session(board, "chatdoor", {"-s"}, Line::Telnet);
    ASSERT_TRUE(session.WaitSysop(shown)) << session.Dump();
    EXPECT_NE(session.Remote().Data().find(name), std::string::npos);
    session.Door().Type("\x1b");
    EXPECT_EQ(session.End(), 0);
  }
  Board board;
  Session session(board, "chatdoor", {}, Line::Telnet);
  ASSERT_TRUE(session.WaitCaller("Grund")) << session.Dump();
  const std::size_t before = session.Remote().Data().size();
  session.Remote().Send("Hi\nDu\a!");
  ASSERT_TRUE(session.WaitSysop("Hi\u25d9Du\u2022!")) << session.Dump();
  // The caller's echo, between the cursor moves: the bytes themselves.
  const std::string echo = session.Remote().Data().substr(before);
  EXPECT_EQ(Count(echo, '\n'), 1);
  EXPECT_EQ(Count(echo, '\a'), 1);
  session.Remote().HangUp();
  session.End();
}

TEST(BytesToTheSysop, ACallersBellsRingTheConsoleAtMostOnceASecond) {
  ConsoleRig rig;
  rig.StartConsole();
  DoorRun& door = rig.StartDoor();
  PageTheConsole(rig, door, "Klingeln");
  rig.Console().Process().Type("1");
  ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees("DER SYSOP WIRD GERUFEN"); })) << rig.Dump();
  rig.Console().Process().Type("j");
  ASSERT_TRUE(rig.WaitFor([&] { return door.CallerSees("HANS MEIER") && rig.ConsoleSees("HANS MEIER"); }))
      << rig.Dump();
  const std::size_t before = rig.Console().Output().size();
  const auto begun = std::chrono::steady_clock::now();
  door.Remote().Send(std::string(kBells, '\a') + "QQ");
  // A bell within a second of the page's rings when that second is over.
  ASSERT_TRUE(rig.WaitFor([&] {
    return rig.ConsoleSees("QQ") && Count(rig.Console().Output().substr(before), '\a') >= 1;
  })) << rig.Dump();
  const auto elapsed = std::chrono::steady_clock::now() - begun;
  EXPECT_LE(Count(rig.Console().Output().substr(before), '\a'), MostBells(elapsed));
  door.Remote().Send("\x1b");
  EXPECT_EQ(door.Process().Wait(kTimeout), 0) << rig.Dump();
}

// A name of the drop file's full 35 characters with a tab and a carriage return in it.
TEST(BytesToTheSysop, TheConsoleShowsTheWholeNameWithItsControlsAsGlyphs) {
  ConsoleRig rig;
  const std::string name = "Maximilian\tMusterman\rvon Hohenstein";
  ASSERT_EQ(name.size(), 35u);
  rig.TheBoard().WriteDropFile(fixture::MakeExitInfo(name, "Max\bi", 38400, kDropSeed));
  const std::string alerts = rig.SocketDir() + "/alerts";
  const std::string script = rig.SocketDir() + "/alert.sh";
  std::ofstream(script) << "#!/bin/sh\necho \"$1|$3\" >> " << alerts << "\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  rig.StartConsole({"--alert", script});
  DoorRun& door = rig.StartDoor();
  PageTheConsole(rig, door, "Lang");
  const std::string shown = "Maximilian\u25cbMusterman\u266avon Hohenstein";
  ASSERT_TRUE(rig.WaitFor([&] { return ReadFile(alerts).find('\n') != std::string::npos; })) << rig.Dump();
  EXPECT_EQ(ReadFile(alerts), "page|" + shown + "\n");
  // The overview's column takes the first 18 characters, the glyphs among them; the
  // handle's backspace is a glyph too.
  ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees("Maximilian\u25cbMusterm Max\u25d8i"); })) << rig.Dump();
  // The caller's key ends the wait, the next one the door.
  door.Remote().Send("x");
  ASSERT_TRUE(rig.WaitFor([&] { return door.CallerSees(kNotAvailable); })) << rig.Dump();
  door.Remote().Send("x");
  EXPECT_EQ(door.Process().Wait(kTimeout), 0) << rig.Dump();
}

}  // namespace
}  // namespace e2e
