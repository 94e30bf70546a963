// Who gets onto the sysop's console: a peer of another user only when the other side's
// setting names that user; a peer that breaks the protocol, or speaks another version,
// loses its own attachment and nothing else; a console reached through a plain relay
// of the socket works as one reached directly. A refused attach is a note on the
// console and a headless door.

#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "console_link/console_frame.h"
#include "tests/e2e/sysopcon_fixture.h"
#include "tests/support/fixtures.h"

namespace e2e {
namespace {

// Hands the board's whole scratch tree to `uid`, so that a door running as that user
// can open its files for reading and writing.
void GiveBoardTo(const Board& board, uid_t uid, gid_t gid) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(board.DoorDir()).parent_path();
  ASSERT_EQ(chown(root.c_str(), uid, gid), 0);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    ASSERT_EQ(chown(entry.path().c_str(), uid, gid), 0) << entry.path();
  }
}

// A raw peer on the console's socket: connected, it sends `bytes` and then reads until
// the console closes it or 6 s pass; returns what the console sent.
std::string HostilePeer(ConsoleRig& rig, const std::string& bytes) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, rig.SocketPath().c_str());
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  std::string got;
  bool closed = false;
  rig.WaitFor([&] {
    char buffer[256];
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    closed = n == 0 || (n < 0 && errno != EAGAIN);
    return closed;
  });
  EXPECT_TRUE(closed) << "the console closes a peer that breaks the protocol";
  close(fd);
  return got;
}

TEST(SysopConsoleAccess, AHostilePeerEndsOnlyItsOwnAttachment) {
  ConsoleRig rig;
  rig.StartConsole();
  DoorRun& door = rig.StartDoor();
  ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees(kCallerName); })) << rig.Dump();

  const std::string hello = DoorHello();
  struct Case {
    const char* name;
    std::string bytes;
    const char* note;
    bool greeted;  // the console greeted back before it closed
  };
  const Case cases[] = {
      {"a malformed frame", hello + "O12x4abcd", "fehlerhafter Rahmen", true},
      {"a huge length", hello + "OFFFF" + std::string(1000, 'x'), "fehlerhafter Rahmen", true},
      {"an unknown event", hello + "E0005hallo", "unbekanntes Ereignis", true},
      {"a key frame from a door", hello + "K0001x", "fehlerhafter Rahmen", true},
      {"another version", "V0016\rsysopcon-Protokoll 9: x\r\n", "spricht Protokoll 9, diese Konsole 2-3", false},
      {"an older door's screen bytes", "\x1b[2J * Fossil gefunden", "spricht kein Konsolenprotokoll", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = HostilePeer(rig, c.bytes);
    EXPECT_EQ(got, c.greeted ? ConsoleHello() : "") << fixture::Printable(got);
    EXPECT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees(c.note); })) << rig.Dump();
  }
  // The honest door is still there and still answered.
  EXPECT_TRUE(rig.ConsoleSees(kCallerName));
  PageTheConsole(rig, door, "Trotzdem");
  rig.Console().Process().Type("1");
  ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees("DER SYSOP WIRD GERUFEN"); })) << rig.Dump();
  rig.Console().Process().Type("j");
  ASSERT_TRUE(rig.WaitFor([&] { return door.CallerSees("HANS MEIER"); })) << rig.Dump();
  door.Remote().Send("\x1b");
  EXPECT_EQ(door.Process().Wait(kTimeout), 0) << rig.Dump();
}

// A door of the version before (it greets with "2" alone) is answered in that version
// and its events are taken as before; it never tells a chat, so a chat frame from it
// breaks the rules.
TEST(SysopConsoleAccess, ADoorOfTheVersionBeforeIsAnsweredInItsOwn) {
  ConsoleRig rig;
  rig.StartConsole();
  std::string hello;
  FrameAppend(hello, kFrameHello, "\rsysopcon-Protokoll 2: diese Konsole ist zu alt f\x81r die T\x81r\r\n");
  FrameAppend(hello, kFrameEvent, "door\x1f" "4242\x1f" "8");
  FrameAppend(hello, kFrameEvent, "call\x1f" "Alte T\x81r\x1f" "alt");
  const std::string got = HostilePeer(rig, hello + "C0002Sx");
  EXPECT_EQ(fixture::Printable(got), fixture::Printable(ConsoleHello(kLinkOldest)));
  EXPECT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees("fehlerhafter Rahmen"); })) << rig.Dump();
  EXPECT_NE(rig.Dump().find("Alte T\u00fcr"), std::string::npos) << "its call was taken before it broke the rules";
}

// The sysop's end of a forwarded socket (ssh -L does the same): the door reaches the
// console through a byte relay; nothing but the peer check sees the difference.
TEST(SysopConsoleAccess, ThroughARelayOfTheSocket) {
  ConsoleRig rig;
  rig.StartConsole();
  const std::string relay = rig.SocketDir() + "/relay.sock";
  PtyOptions options;
  options.program = "/usr/bin/socat";
  options.args = {"UNIX-LISTEN:" + relay + ",fork", "UNIX-CONNECT:" + rig.SocketPath()};
  TerminalRun socat(options);
  ASSERT_TRUE(rig.WaitFor([&] { return std::filesystem::exists(relay); })) << socat.Output();
  DoorRun& door = rig.StartDoor({"DOOR_NODE=7"}, -1, relay);
  PageTheConsole(rig, door, "Von fern");
  ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees("Von fern"); })) << rig.Dump();
  EXPECT_EQ(rig.Console().Shown().Row(4).substr(1, 9), "7  7     ") << "its number is its node";
  rig.Console().Process().Type("7");
  ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees("DER SYSOP WIRD GERUFEN"); })) << rig.Dump();
  rig.Console().Process().Type("j");
  ASSERT_TRUE(rig.WaitFor([&] { return door.CallerSees("HANS MEIER"); })) << rig.Dump();
  rig.Console().Process().Type("Moin");
  ASSERT_TRUE(rig.WaitFor([&] { return door.CallerScreen().Text(3, 3, 4) == "Moin"; })) << rig.Dump();
  door.Remote().Send("\x1b");
  EXPECT_EQ(door.Process().Wait(kTimeout), 0) << rig.Dump();
  EXPECT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees("Anruf beendet (Exitcode 0)"); })) << rig.Dump();
  EXPECT_EQ(door.Terminal().Output(), "");
  socat.Process().Signal(SIGTERM);
  socat.Process().Wait(kTimeout);
}

TEST(SysopConsoleAccess, APeerOfAnotherUserNeedsTheOtherSidesSetting) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to run the door as another user";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  const uid_t doorUid = nobody->pw_uid;
  const gid_t doorGid = nobody->pw_gid;
  const std::string consoleUser = UserName(getuid());

  struct Case {
    const char* name;
    bool consoleAllows;     // sysopcon --allow nobody
    bool doorAllows;        // DOOR_CONSOLE_ALLOW names the console's user
    bool openSocketFile;    // the test lets everyone at the socket file
    bool attached;          // the door's output reaches the console
    const char* consoleNote;  // in the console's output; empty: none
    const char* doorNote;     // on the door's own terminal; empty: none
  };
  const Case cases[] = {
      {"both sides allow", true, true, false, true, "", ""},
      {"the console refuses a stranger", false, true, true, false, "fremder Benutzer",
       "console closed the connection (an older or newer protocol, or a refusal); no local console"},
      {"the door refuses a stranger's console", true, false, false, false, "ohne Gru\u00df getrennt",
       "console of user %s refused; no local console"},
      {"the socket file keeps a stranger out", false, true, false, false, "", "Permission denied; no local console"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleRig rig;
    GiveBoardTo(rig.TheBoard(), doorUid, doorGid);
    // The door must get through the socket's directory to reach the socket at all.
    ASSERT_EQ(chmod(rig.SocketDir().c_str(), 0711), 0);
    rig.StartConsole(c.consoleAllows ? std::vector<std::string>{"--allow", "nobody"} : std::vector<std::string>{});
    if (c.openSocketFile) {
      ASSERT_EQ(chmod(rig.SocketPath().c_str(), 0666), 0);
    }
    struct stat socketFile{};
    ASSERT_EQ(stat(rig.SocketPath().c_str(), &socketFile), 0);
    // --allow grants the socket to the allowed user by an access list (the group bits
    // show its mask), nobody else.
    EXPECT_EQ(socketFile.st_mode & 0777, c.openSocketFile ? 0666u : c.consoleAllows ? 0660u : 0600u);

    std::vector<std::string> env;
    if (c.doorAllows) env.push_back("DOOR_CONSOLE_ALLOW=daemon, " + consoleUser);
    DoorRun& door = rig.StartDoor(env, static_cast<int>(doorUid));
    ASSERT_TRUE(rig.WaitFor([&] { return door.Remote().Data().find("\x1b[2J") != std::string::npos; }))
        << rig.Dump();
    if (c.attached) {
      ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees(kCallerName); })) << rig.Dump();
    }
    if (c.consoleNote[0] != '\0') {
      ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees(c.consoleNote); })) << rig.Dump();
    }
    door.Remote().Send("\x1b");
    EXPECT_EQ(door.Process().Wait(kTimeout), 0) << rig.Dump();
    rig.WaitFor([] { return false; }, std::chrono::milliseconds(100));

    const std::string refusal = "Abgewiesen: T\u00fcr " + std::to_string(door.Process().Pid()) + " von nobody, fremder";
    EXPECT_EQ(rig.Console().Output().find(refusal) != std::string::npos, !c.consoleAllows && c.openSocketFile)
        << rig.Dump();
    std::string doorNote = c.doorNote;
    if (const std::size_t at = doorNote.find("%s"); at != std::string::npos) doorNote.replace(at, 2, consoleUser);
    if (doorNote.empty()) {
      EXPECT_EQ(door.Terminal().Output(), "");
    } else {
      EXPECT_NE(door.Terminal().Output().find(doorNote), std::string::npos) << door.Terminal().Output();
    }
  }
}

}  // namespace
}  // namespace e2e
