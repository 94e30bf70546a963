// A record the door cannot write is said, once, on the sysop's console and on the
// door's standard error (here its terminal), with its path and the DOS error; the call
// goes on as without it.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/sysopcon_fixture.h"

namespace e2e {
namespace {

TEST(RecordLost, ThePageRecordThatCannotBeWrittenIsSaidOnConsoleAndStandardError) {
  ConsoleRig rig;
  Board& board = rig.TheBoard();
  // PAGELOG names a directory: the line cannot be appended (DOS error 5).
  board.WriteDoorFile("TOVAK.CFG", "PAGELOG PAGES\r\n" + board.ReadDoorFile("TOVAK.CFG"));
  ASSERT_TRUE(std::filesystem::create_directory(board.DoorDir() + "/PAGES"));
  rig.StartConsole();
  DoorRun& door = rig.StartDoor({"DOOR_NODE=4"});
  PageTheConsole(rig, door, "Hallo");
  door.Remote().Send("x");  // the caller's key ends the wait
  ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees("Aufzeichnung nicht geschrieben"); })) << rig.Dump();
  EXPECT_TRUE(rig.ConsoleSees("Knoten 4: Aufzeichnung nicht geschrieben: PAGES (Fehler 5)")) << rig.Dump();
  door.Remote().Send("q");  // leaves the not-available screen
  EXPECT_EQ(door.Process().Wait(kTimeout), 0) << rig.Dump();
  const std::string notes = door.Terminal().Output();
  const std::string said = "PAGELOG PAGES: cannot write it (DOS error 5); this call is not recorded";
  EXPECT_NE(notes.find(said), std::string::npos) << notes;
  EXPECT_EQ(notes.find(said), notes.rfind(said)) << "said once";
}

}  // namespace
}  // namespace e2e
