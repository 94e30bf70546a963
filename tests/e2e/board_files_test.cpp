// The board's files as boards set them up, with the built programs: a drop file in a
// directory the door's user cannot write, or reached through links; the table edited
// by root for the board's user, or shared through links; FIFOs in the files' places;
// and a link planted in place of the log.

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/fixtures.h"

namespace e2e {
namespace {

constexpr const char* kTable = "TOV_TIME.K7R";

struct stat StatOf(const std::string& path) {
  struct stat info{};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info;
}

bool IsLink(const std::string& path) {
  struct stat info{};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Runs the direct chat to its end with the sysop's ESC.
int DirectChat(const Board& board, int user) {
  Session session(board, "chatdoor", {"-s"}, Line::Telnet, {}, user);
  EXPECT_TRUE(session.WaitChat()) << session.Dump();
  session.Door().Type("\x1b");
  const int code = session.End();
  EXPECT_TRUE(session.CallerSees("ToVAK ChAt V0.2")) << session.Dump();
  return code;
}

TEST(BoardFiles, DirectChatClearsTheRequestWhereverTheDropFileLies) {
  struct Case {
    const char* name;
    bool readOnlyDirectory;  // the door's user may write the drop file, not its directory
    bool linked;             // EXITINFO.BBS links to a file that a second node links too
  };
  for (const Case& c : {Case{"a read-only board directory", true, false}, Case{"links", false, true}}) {
    SCOPED_TRACE(c.name);
    Board board;
    std::string drop = board.DropFileWritten();
    drop[fixture::kWantChatAt] = '\1';
    board.WriteDropFile(drop);
    const std::string dropPath = board.RaDir() + "/EXITINFO.BBS";
    const std::string shared = board.DoorDir() + "/../shared.bbs";
    const std::string secondNode = board.DoorDir() + "/../node2.bbs";
    if (c.linked) {
      ASSERT_EQ(rename(dropPath.c_str(), shared.c_str()), 0);
      ASSERT_EQ(link(shared.c_str(), secondNode.c_str()), 0);
      ASSERT_EQ(symlink("../shared.bbs", dropPath.c_str()), 0);
    }
    const int user = c.readOnlyDirectory ? board.ForBoardUser() : -1;
    if (c.readOnlyDirectory) {
      ASSERT_EQ(chmod(board.RaDir().c_str(), 0555), 0);
    }
    EXPECT_EQ(DirectChat(board, user), 0);

    drop[fixture::kWantChatAt] = '\0';
    EXPECT_EQ(ByteChanges(drop, board.DropFile()), "");
    if (c.linked) {
      EXPECT_TRUE(IsLink(dropPath));
      EXPECT_EQ(ByteChanges(drop, board.ReadDoorFile("../node2.bbs")), "") << "the second node sees the change";
    }
  }
}

// The sysop edits the board user's table as root: the table stays the board user's,
// and that user's door still reads it (a table it could not open would allow chat at
// all hours).
TEST(BoardFiles, TimeEditAsRootLeavesTheTableToTheBoardsUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  Board board;
  board.WriteDoorFile(kTable, fixture::MakeChatTable(0));
  const int user = board.ForBoardUser();
  const std::string table = board.HomePath() + kTable;
  ASSERT_EQ(chmod(table.c_str(), 0600), 0);
  {
    Session edit(board, "timeedit", {}, Line::None);
    ASSERT_TRUE(edit.WaitSysop("TiME EDIT")) << edit.Dump();
    edit.Door().Type("\x1b");
    EXPECT_EQ(edit.End(), 0);
  }
  const struct stat info = StatOf(table);
  EXPECT_EQ(info.st_uid, static_cast<uid_t>(kBoardUser));
  EXPECT_EQ(info.st_gid, static_cast<gid_t>(kBoardUser));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(board.ReadDoorFile(kTable), fixture::MakeChatTable(0));

  Session door(board, "chatdoor", {}, Line::Telnet, {}, user);
  EXPECT_TRUE(door.WaitCaller("Keine Chatzeit")) << door.Dump();
}

TEST(BoardFiles, TimeEditWritesATableSharedThroughLinks) {
  struct Case {
    const char* name;
    bool symbolic;
  };
  for (const Case& c : {Case{"a symbolic link", true}, Case{"a hard link", false}}) {
    SCOPED_TRACE(c.name);
    Board board;
    const std::string shared = board.DoorDir() + "/../shared.k7r";
    const std::string table = board.HomePath() + kTable;
    board.WriteDoorFile("../shared.k7r", fixture::MakeChatTable(0));
    ASSERT_EQ(c.symbolic ? symlink("../shared.k7r", table.c_str()) : link(shared.c_str(), table.c_str()), 0);
    {
      Session edit(board, "timeedit", {}, Line::None);
      ASSERT_TRUE(edit.WaitSysop("TiME EDIT")) << edit.Dump();
      edit.Door().Type(" \x1b");  // Monday 00:00 allowed
      EXPECT_EQ(edit.End(), 0);
    }
    std::string want = fixture::MakeChatTable(0);
    fixture::SetChatSlot(want, 0, 0, 1);
    EXPECT_EQ(board.ReadDoorFile("../shared.k7r"), want);
    EXPECT_EQ(IsLink(table), c.symbolic);
    EXPECT_EQ(StatOf(table).st_ino, StatOf(shared).st_ino);
  }
}

// FIFOs in the places of the drop file and the table count as missing and are never
// read: the door runs as a local call with chat at all hours, the editor ends with 5.
TEST(BoardFiles, FifosAreNeverRead) {
  Board board;
  const std::string drop = board.RaDir() + "/EXITINFO.BBS";
  ASSERT_EQ(unlink(drop.c_str()), 0);
  ASSERT_EQ(mkfifo(drop.c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((board.HomePath() + kTable).c_str(), 0644), 0);
  {
    Session door(board, "chatdoor", {"-l"}, Line::None);
    EXPECT_TRUE(door.WaitSysop("Du m\u00f6chtest mit dem Sysop chatten?")) << door.Dump();
    door.Door().Type("\x1b");
    EXPECT_EQ(door.End(), 0);
  }
  Session edit(board, "timeedit", {}, Line::None);
  EXPECT_EQ(edit.End(), 5);
  EXPECT_TRUE(edit.SysopSees("Runtime error 5")) << edit.Dump();
}

TEST(BoardFiles, ALogLinkPlantedByAnotherUserIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant a link of another user";
  Board board;
  const std::string secret = board.DoorDir() + "/../secret";
  board.WriteDoorFile("../secret", "the sysop's own\x1a");
  const std::string log = board.HomePath() + "CHAT.LOG";
  ASSERT_EQ(symlink("../secret", log.c_str()), 0);
  ASSERT_EQ(lchown(log.c_str(), kBoardUser, kBoardUser), 0);
  Session door(board, "chatdoor", {"-l"}, Line::None);
  ASSERT_TRUE(door.WaitSysop("Du m\u00f6chtest mit dem Sysop chatten?")) << door.Dump();
  door.Door().Type("Hallo Sysop\r");
  EXPECT_EQ(door.End(), 5);
  EXPECT_TRUE(door.SysopSees("Runtime error 5")) << door.Dump();
  EXPECT_EQ(board.ReadDoorFile("../secret"), "the sysop's own\x1a");
  EXPECT_TRUE(IsLink(log));
}

}  // namespace
}  // namespace e2e
