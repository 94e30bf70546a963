// The console's viewers: one key table run through the terminal's viewer (keys from a
// terminal's bytes) and a browser's (keys from its messages' text) gives the same view,
// the same door held, the same keys at the doors and the same notes; a viewer is sent
// only the rows that changed; the chosen row is the next one when its door ends; a
// terminal's status line says the web front's address.

#include "sysopcon/viewer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console_link/console_frame.h"
#include "sysopcon/console_loop.h"
#include "sysopcon/doors.h"
#include "sysopcon/session.h"
#include "terminal/key_decode.h"

namespace {

constexpr int kBrowser = 7;

void Screen(int, const std::string&) {}
const ViewerTransport kQuiet = {Screen, nullptr, nullptr, nullptr};

// A console with doors at nodes 1, 2, 3 and 12 (rows 1-4), each greeted and in its call.
class Viewers : public ::testing::Test {
 protected:
  void SetUp() override {
    LoopStart();
    ConsoleSetup setup;
    setup.socketPath = "/run/test.sock";
    ConsoleBegin(setup);
    for (const char* node : {"1", "2", "3", "12"}) AddDoor(node);
    Settle();
  }
  void TearDown() override {
    DoorsCloseAll();
    for (int fd : peers) close(fd);
    LoopStop();
  }
  void AddDoor(const std::string& node) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
    Peer peer;
    peer.pid = 100 + static_cast<int>(peers.size());
    ASSERT_TRUE(DoorsAdd(ends[0], peer, LoopNowMs()));
    std::string frames = DoorHello();
    FrameAppend(frames, kFrameEvent, "door\x1f" + std::to_string(peer.pid) + "\x1f" + node);
    FrameAppend(frames, kFrameEvent, std::string("call\x1f" "Erika\x1f" "eri"));
    ASSERT_EQ(write(ends[1], frames.data(), frames.size()), static_cast<ssize_t>(frames.size()));
    peers.push_back(ends[1]);
    decoders.emplace_back();
    FrameDecodeStart(decoders.back(), "K");
  }
  // The loop takes what the doors sent.
  void Settle() {
    for (int quiet = 0; quiet < 3;) {
      DoorsWant();
      LoopWait(2);
      std::vector<DoorNews> news;
      DoorsHandleReady(LoopNowMs(), news);
      quiet = news.empty() ? quiet + 1 : 0;
    }
  }
  // The PC key bytes that door `index` got, from its key frames.
  std::string KeysAt(int index) {
    std::string bytes;
    char buffer[4096];
    for (ssize_t n; (n = read(peers[static_cast<std::size_t>(index)], buffer, sizeof buffer)) > 0;) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    FrameDecoder& decoder = decoders[static_cast<std::size_t>(index)];
    std::string_view rest = bytes;
    std::string keys;
    char type = 0;
    while (FrameDecode(decoder, rest, type) == FrameStep::Frame) {
      if (type == kFrameKeys) keys += decoder.payload;
    }
    return keys;
  }
  std::vector<int> peers;
  std::vector<FrameDecoder> decoders;  // the console's frames to each door
};

struct Outcome {
  bool door = false;
  int shown = -1;  // the door shown, by index
  bool holds = false;
  int chosen = -1;
  bool away = false;
  std::string note;
  std::vector<std::string> keys;  // at each door
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  out << (o.door ? "door " : "overview ") << o.shown << (o.holds ? " held" : "") << ", chosen " << o.chosen
      << (o.away ? ", away" : "") << ", note \"" << o.note << "\", keys";
  for (const std::string& keys : o.keys) out << " [" << keys << "]";
  return out;
}

TEST_F(Viewers, OneKeyTableForTheTerminalAndABrowser) {
  ASSERT_EQ(DoorsCount(), 4);
  struct Case {
    const char* typed;  // as a terminal sends it, and as a browser's message holds it
    bool door;
    int shown;
    bool holds;
    int chosen;
    const char* note;  // the note begins so; empty: none
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"", false, -1, false, 0, "", {"", "", "", ""}},
      {"\x1b[B\x1b[B", false, -1, false, 2, "", {"", "", "", ""}},
      {"\x1b[B\x1b[B\x1b[B\x1b[B\x1b[B", false, -1, false, 3, "", {"", "", "", ""}},
      {"\x1b[B\x1b[A", false, -1, false, 0, "", {"", "", "", ""}},
      {"2", true, 1, true, 1, "", {"", "", "", ""}},
      {"1", false, -1, false, 0, "Nr. 1_ (weiter mit Enter)", {"", "", "", ""}},
      {"1\r", true, 0, true, 0, "", {"", "", "", ""}},
      {"12hallo", true, 3, true, 3, "", {"", "", "", "hallo"}},
      {"9", false, -1, false, 0, "Nr. 9 ist nicht (mehr) da", {"", "", "", ""}},
      {" ", true, 0, false, 0, "", {"", "", "", ""}},
      {" x\rja", true, 0, true, 0, "", {"ja", "", "", ""}},
      {"\rab\x1d\x1b[B ", true, 1, false, 1, "", {"ab", "", "", ""}},
      {"\x1b[B\r\x1b[A\x1d", false, -1, false, 1, "", {"", std::string("\0H", 2), "", ""}},
      {"a", false, -1, false, 0, "Abwesend", {"", "", "", ""}},
  };
  for (const Case& c : cases) {
    Outcome outcomes[2];
    for (int front = 0; front < 2; ++front) {
      SCOPED_TRACE(std::string(front == 0 ? "terminal: " : "browser: ") + c.typed);
      for (int i = 0; i < DoorsCount(); ++i) DoorsSeen(DoorAt(i).serial);
      ConsoleSetAway(false);
      ConsoleNote("");
      const int id = front == 0 ? kTerminalFront : kBrowser;
      ConsoleViewerOpen(id, front == 0 ? "Terminal" : "Browser 7 (192.0.2.7)", front != 0, &kQuiet);
      Viewer& viewer = *ConsoleViewer(id);
      KeyDecoder decoder;
      KeyDecodeStart(decoder, true);
      std::string keys;
      if (front == 0) {
        // The terminal's bytes one by one as they come, a lone ESC at the end expired.
        for (const char byte : std::string_view(c.typed)) {
          std::uint8_t out[kKeyDecodeMaxOut];
          const int n = KeyDecodeByte(decoder, static_cast<std::uint8_t>(byte), out);
          keys.append(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
        }
        std::uint8_t out[kKeyDecodeMaxOut];
        keys.append(reinterpret_cast<const char*>(out), static_cast<std::size_t>(KeyDecodeExpire(decoder, out)));
      } else {
        KeyDecodeText(decoder, c.typed, keys);
      }
      ViewerKeys(viewer, keys);
      Settle();
      Outcome& got = outcomes[front];
      got.door = viewer.door;
      got.shown = viewer.door ? DoorIndex(viewer.watched) : -1;
      got.holds = ViewerHolds(viewer);
      got.chosen = ViewerChosen(viewer);
      got.away = ConsoleAway();
      got.note = ConsoleNoteText();
      for (int i = 0; i < DoorsCount(); ++i) got.keys.push_back(KeysAt(i));
      EXPECT_EQ(got.door, c.door);
      EXPECT_EQ(got.shown, c.shown);
      EXPECT_EQ(got.holds, c.holds);
      EXPECT_EQ(got.chosen, c.chosen);
      EXPECT_EQ(got.note.substr(0, std::string_view(c.note).size()), c.note) << got.note;
      EXPECT_EQ(got.keys, c.keys);
      ConsoleViewerClose(id);
    }
    EXPECT_EQ(outcomes[0], outcomes[1]) << c.typed;
  }
  // Only the terminal's keys end the console.
  for (const int id : {kTerminalFront, kBrowser}) {
    ConsoleViewerOpen(id, "front", true, &kQuiet);
    ViewerKeys(*ConsoleViewer(id), "q");
    EXPECT_EQ(ConsoleViewer(id)->quit, id == kTerminalFront);
    ConsoleViewerClose(id);
  }
}

TEST_F(Viewers, AViewerIsSentOnlyWhatChanged) {
  ConsoleViewerOpen(kBrowser, "Browser 7", true, &kQuiet);
  Viewer& viewer = *ConsoleViewer(kBrowser);
  const long long now = LoopNowMs();
  std::string first;
  ViewerDraw(viewer, "", now, first);
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos) << "the first draw is whole";
  std::string again;
  ViewerDraw(viewer, "", now, again);
  EXPECT_EQ(again, "") << "nothing changed, nothing sent";
  ConsoleNote("Wieder da");
  std::string note;
  ViewerDraw(viewer, "", now, note);
  EXPECT_NE(note.find("\x1b[24;1H"), std::string::npos) << note;
  EXPECT_NE(note.find("Wieder da"), std::string::npos);
  EXPECT_EQ(note.find("\x1b[4;1H"), std::string::npos) << "no door row again: " << note;
  EXPECT_LT(note.size(), 200u);

  // The chosen door (the second row) ends: the row after it is the chosen one.
  ViewerKeys(viewer, std::string("\0P", 2));
  ASSERT_EQ(ViewerChosen(viewer), 1);
  const int third = DoorAt(2).serial;
  close(peers[1]);
  peers.erase(peers.begin() + 1);
  decoders.erase(decoders.begin() + 1);
  Settle();
  ASSERT_EQ(DoorsCount(), 3);
  EXPECT_EQ(ViewerChosen(viewer), 1);
  EXPECT_EQ(DoorAt(1).serial, third);
  std::string moved;
  ViewerDraw(viewer, "", LoopNowMs(), moved);
  EXPECT_NE(moved.find(">3 "), std::string::npos) << moved;
  ConsoleViewerClose(kBrowser);

  // A terminal of 26 rows watching a door: its status line says the door, who holds
  // it and where the web front is, once, and again only when it changes.
  ConsoleViewerOpen(kTerminalFront, "Terminal", true, &kQuiet);
  Viewer& terminal = *ConsoleViewer(kTerminalFront);
  terminal.statusRow = 26;
  ViewerKeys(terminal, " ");
  const std::string url = "http://127.0.0.1:8080/";
  std::string watched;
  ViewerDraw(terminal, url, LoopNowMs(), watched);
  const std::size_t line = watched.find("\x1b[26;1H");
  ASSERT_NE(line, std::string::npos) << watched;
  EXPECT_NE(watched.find("Knoten 1: zusehen", line), std::string::npos) << watched.substr(line);
  EXPECT_NE(watched.find("Web: " + url, line), std::string::npos) << watched.substr(line);
  std::string still;
  ViewerDraw(terminal, url, LoopNowMs(), still);
  EXPECT_EQ(still, "");
  ViewerKeys(terminal, "\r");
  std::string taken;
  ViewerDraw(terminal, url, LoopNowMs(), taken);
  EXPECT_NE(taken.find("Knoten 1: \xc3\xbc" "bernommen"), std::string::npos) << taken;
  ConsoleViewerClose(kTerminalFront);
}

}  // namespace
