// The line driver as the door meets it through int 14h: which ports it serves, the
// status word, the registers it leaves alone, a hang-up as a modem reports it, the
// transmit buffer, flow control, raw lines and the UTF-8 translation.

#include <csignal>
#include <poll.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/core/event_loop.h"
#include "platform/posix/line/line_codec.h"
#include "terminal/key_decode.h"
#include "tests/platform/line_peer.h"

namespace {

using namespace line_test;

constexpr char kOffer[] = "\xff\xfb\x01\xff\xfb\x03";
constexpr char kNoCarrier[] = "\r\nNO CARRIER\r\n";

class LineDriverTest : public LinePairTest {};

TEST_F(LineDriverTest, WithoutASettingNoDriverAnswers) {
  for (const char* setting : {"", "modem:3", "telnet:5,binary"}) {
    SCOPED_TRACE(setting);
    LoadLine(setting);
    Registers regs;
    regs.ax = 0x0400;
    regs.bx = 0x1234;
    LineDriverInterrupt(regs);
    EXPECT_EQ(regs.ax, 0x0400);
    EXPECT_EQ(regs.bx, 0x1234);
    EXPECT_EQ(Status(), 0) << "no carrier, nothing waiting";
    EXPECT_EQ(LineNamed(), -1);
    EXPECT_EQ(LineWaitedOn(), -1);
  }
}

TEST_F(LineDriverTest, ServesOnlyTheNamedPorts) {
  LoadLine(Setting("telnet", ",ports=2-3"));
  EXPECT_EQ(Fossil(0x04, 0, 1).ax, 0x0400);
  EXPECT_EQ(Fossil(0x04, 0, 4).ax, 0x0400);
  EXPECT_EQ(Drain(peer_), "");
  EXPECT_EQ(Fossil(0x04, 0, 2).ax, 0x1954);
  LineDriverFlush();
  EXPECT_EQ(Drain(peer_), "") << "the offer waits for the first screen";
  EXPECT_EQ(Status(3), 0x6088);
  EXPECT_EQ(Status(1), 0);
}

TEST_F(LineDriverTest, NamesItsDescriptorAndWaitsOnItOnlyWhileUp) {
  LoadLine(Setting("raw"));
  EXPECT_EQ(LineNamed(), driver_);
  EXPECT_EQ(LineWaitedOn(), -1);
  Fossil(0x04);
  EXPECT_EQ(LineWaitedOn(), driver_);
  ClosePeer();
  TakeLineInput();
  EXPECT_EQ(LineWaitedOn(), -1) << "a hung-up line is not waited on";
}

TEST_F(LineDriverTest, LeavesTheRegistersItDoesNotNameAlone) {
  LoadLine(Setting("telnet"));
  Registers regs;
  regs.ax = 0x0400;
  regs.bx = 0x1111;
  regs.cx = 0x2222;
  regs.dx = 0;
  regs.si = 0x3333;
  regs.di = 0x4444;
  regs.bp = 0x5555;
  LineDriverInterrupt(regs);
  EXPECT_EQ(regs.ax, 0x1954);
  for (const std::uint8_t function : {std::uint8_t{0x00}, std::uint8_t{0x01}, std::uint8_t{0x03}}) {
    SCOPED_TRACE(function);
    regs.SetAh(function);
    regs.SetAl(0x41);
    const std::uint16_t ax = regs.ax;
    LineDriverInterrupt(regs);
    if (function != 0x03) {
      EXPECT_EQ(regs.ax, ax);
    }
    EXPECT_EQ(regs.bx, 0x1111);
    EXPECT_EQ(regs.cx, 0x2222);
    EXPECT_EQ(regs.dx, 0);
    EXPECT_EQ(regs.si, 0x3333);
    EXPECT_EQ(regs.di, 0x4444);
    EXPECT_EQ(regs.bp, 0x5555);
  }
}

TEST_F(LineDriverTest, StatusShowsCarrierAndWaitingData) {
  LoadLine(Setting("telnet"));
  Fossil(0x04);
  EXPECT_EQ(Status(), 0x6088);
  Put(peer_, "xy");
  TakeLineInput();
  EXPECT_EQ(Status(), 0x6188);
  EXPECT_TRUE(DataWaiting());
  const Registers got = Fossil(0x02);
  EXPECT_EQ(got.ax, 'x');
  EXPECT_EQ(Fossil(0x02).al(), 'y');
  EXPECT_EQ(Status(), 0x6088);
  // Only decoded bytes count as waiting: a command alone is nothing to receive.
  Put(peer_, "\xff\xf1");
  TakeLineInput();
  EXPECT_EQ(Status(), 0x6088);
}

TEST_F(LineDriverTest, AHangUpDropsTheCarrierAndReportsNoCarrierOnce) {
  LoadLine(Setting("telnet"));
  Fossil(0x04);
  Put(peer_, "bye");
  ClosePeer();
  TakeLineInput();
  EXPECT_EQ(Status(), 0x6108) << "data waiting, carrier gone";
  EXPECT_EQ(ReceiveAll(), std::string("bye") + kNoCarrier);
  EXPECT_EQ(Status(), 0x6008);
  EXPECT_EQ(Fossil(0x02).ax, 0) << "nothing more comes, and 02h does not wait for it";
  Fossil(0x01, 'x');
  SendBlock("lost");
  LineDriverFlush();
  EXPECT_FALSE(DataWaiting());
}

TEST_F(LineDriverTest, WritingToADeadCallerIsAHangUpNotASignal) {
  // With SIGPIPE at its default the test program itself would end here.
  const auto previous = std::signal(SIGPIPE, SIG_DFL);
  LoadLine(Setting("raw"));
  Fossil(0x04);
  ClosePeer();
  SendBlock("anyone there?");
  LineDriverFlush();
  EXPECT_TRUE(DataWaiting());
  EXPECT_EQ(Status() & 0x80, 0);
  EXPECT_EQ(ReceiveAll(), kNoCarrier);
  std::signal(SIGPIPE, previous);
}

TEST_F(LineDriverTest, AWaitWhoseFlushFindsTheCallerGoneEndsAtOnce) {
  const auto previous = std::signal(SIGPIPE, SIG_DFL);
  LoadLine(Setting("raw"));
  Fossil(0x04);
  ClosePeer();
  Fossil(0x01, 'x');  // an echo, gathered until the wait
  // The wait's flush finds the caller gone; a wait on something else that never comes
  // (the sysop's keys) must end then, not after its deadline.
  int quiet[2];
  ASSERT_EQ(pipe(quiet), 0);
  const long long start = EventNowMs();
  EXPECT_EQ(EventWaitFor(quiet[0], POLLIN, start + 20000), 0);
  EXPECT_LT(EventNowMs() - start, 10000) << "the wait ran to its deadline";
  EXPECT_EQ(Status() & 0x80, 0) << "no carrier";
  EXPECT_EQ(ReceiveAll(), kNoCarrier);
  close(quiet[0]);
  close(quiet[1]);
  std::signal(SIGPIPE, previous);
}

// Each send on a SOCK_SEQPACKET pair arrives as one record: the records are the writes.
std::vector<std::string> Records(int fd) {
  std::vector<std::string> records;
  char buffer[65536];
  ssize_t n;
  while ((n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
    records.emplace_back(buffer, static_cast<size_t>(n));
  }
  return records;
}

std::string Joined(const std::vector<std::string>& records) {
  std::string all;
  for (const std::string& r : records) all += r;
  return all;
}

TEST_F(LineDriverTest, GathersAScreenIntoOneWrite) {
  struct Case {
    const char* name;
    const char* options;
    std::size_t negotiation;
  };
  const Case cases[] = {{"raw", "", 0}, {"telnet", "", 6}, {"telnet", ",utf8", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + c.options);
    Renew(SOCK_SEQPACKET);
    LoadLine(Setting(c.name, c.options));
    Fossil(0x04);
    LineDriverFlush();
    EXPECT_TRUE(Records(peer_).empty()) << "the telnet offer waits for the first screen";

    // A 4 KB screen in the door's pieces: colour sequences, glyphs, single characters.
    std::string screen;
    while (screen.size() < 4096) {
      std::string piece = "\x1b[1;33m\xb0\xb1\xb2 line of the screen \xc4\xc4\r\n";
      SendBlock(piece);
      Fossil(0x01, '*');
      screen += piece + "*";
    }
    EXPECT_TRUE(Records(peer_).empty()) << "nothing goes out before a wait";
    LineDriverFlush();
    const std::vector<std::string> records = Records(peer_);
    EXPECT_EQ(records.size(), 1u) << "the whole burst in one write, the telnet offer first";
    if (std::string(c.options).empty()) {
      EXPECT_EQ(Joined(records), std::string(kOffer).substr(0, c.negotiation) + screen);
    }
  }
}

// A paste larger than the receive buffer stops the reading until the door has taken
// some: nothing is lost and the carrier stays. All at once, then while the door reads.
TEST_F(LineDriverTest, APasteLargerThanTheReceiveBufferArrivesWhole) {
  for (const bool whileReading : {false, true}) {
    const std::size_t size = whileReading ? 100000 : 9000;
    SCOPED_TRACE(size);
    Renew();
    LoadLine(Setting("raw"));
    Fossil(0x04);
    std::string paste;
    for (std::size_t i = 0; i < size; ++i) paste += static_cast<char>('a' + i % 26);
    std::thread caller;
    if (whileReading) {
      caller = std::thread([&] { PutAll(peer_, paste); });
    } else {
      Put(peer_, paste);
      TakeLineInput();
    }
    std::string got;
    while (got.size() < size && (Status() & 0x80) != 0) got += static_cast<char>(Fossil(0x02).al());
    if (caller.joinable()) caller.join();
    EXPECT_EQ(got, paste);
    EXPECT_NE(Status() & 0x80, 0) << "the carrier stays";
  }
}

// A caller who takes nothing: what the line does not take waits without stopping the
// door, keys still come in, and the loop is to wake the driver once the line has taken
// nothing for kLineStallMs (it then counts as a lost carrier).
TEST_F(LineDriverTest, ALineThatTakesNothingDoesNotStopTheDoor) {
  const int small = 4096;
  ASSERT_EQ(setsockopt(driver_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  LoadLine(Setting("raw"));
  Fossil(0x04);
  const std::string block(4096, 'x');
  for (int i = 0; i < 16; ++i) SendBlock(block);
  LineDriverFlush();
  EventSource& line = EventSourceAt(kEventLine);
  ASSERT_TRUE(line.output) << "64 KB cannot all have gone";
  const long long now = EventNowMs();
  EXPECT_GT(line.deadline, now + kLineStallMs - 5000);
  EXPECT_LE(line.deadline, now + kLineStallMs);
  Put(peer_, "k");
  EXPECT_EQ(Fossil(0x02).al(), 'k') << "keys still come in";
  EXPECT_NE(Status() & 0x80, 0);
}

// A caller who sends without ever reading what the door echoes: the waiting output
// stays bounded because the door stops reading that caller (the caller's own sending
// then stalls), and reading goes on once the caller takes the output.
TEST_F(LineDriverTest, ACallerWhoSendsWithoutReadingIsHeldBack) {
  const int small = 4096;
  ASSERT_EQ(setsockopt(driver_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  ASSERT_EQ(setsockopt(peer_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  LoadLine(Setting("raw"));
  Fossil(0x04);
  MakeNonBlocking(peer_);
  const std::string chunk(4096, 'k');
  const std::size_t attempt = 4u << 20;
  std::size_t sent = 0;
  for (int idle = 0; sent < attempt && idle < 50;) {
    const ssize_t n = send(peer_, chunk.data(), chunk.size(), MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      idle = 0;
    } else {
      ++idle;
    }
    // The door echoes what it got, as the chat does.
    TakeLineInput();
    while ((Status() & kFossilDataReady) != 0) Fossil(0x01, Fossil(0x02).al());
    LineDriverFlush();
  }
  EXPECT_LT(sent, attempt) << "the door read on for a caller who takes nothing";
  EXPECT_LT(LineCodecPendingWire().size(), std::size_t{256} << 10);
  EXPECT_NE(Status() & 0x80, 0) << "the carrier stays";
  // The caller reads: the door takes its keys again.
  for (int round = 0; round < 200 && LineCodecPendingWire().size() > 0; ++round) {
    Drain(peer_);
    LineDriverFlush();
  }
  Drain(peer_);
  EXPECT_EQ(LineCodecPendingWire().size(), 0u);
  TakeLineInput();
  EXPECT_NE(Status() & kFossilDataReady, 0) << "reading goes on";
}

// Output is gathered until the door waits: status questions, also with keys waiting
// and taken, leave it where it is; a receive that waits, or a loop of questions that
// rests, hands it on.
TEST_F(LineDriverTest, OutputWaitsForTheDoorsWait) {
  LoadLine(Setting("raw"));
  Fossil(0x04);
  Put(peer_, "ab");
  TakeLineInput();
  SendBlock("menu");
  Fossil(0x01, '>');
  EXPECT_EQ(Drain(peer_), "") << "still in the transmit buffer";
  for (int key = 0; key < 2; ++key) {
    ASSERT_TRUE(DataWaiting());
    Fossil(0x01, Fossil(0x02).al());
  }
  EXPECT_FALSE(DataWaiting());
  EXPECT_EQ(Drain(peer_), "") << "taking keys and asking for more is no wait";
  Put(peer_, "c");
  EXPECT_EQ(Fossil(0x02).al(), 'c');
  EXPECT_EQ(Drain(peer_), "menu>ab") << "the receive waited";

  SendBlock("x");
  std::string got;
  for (const long long end = EventNowMs() + 5000; got.empty() && EventNowMs() < end;) {
    Status();
    got = Drain(peer_);
  }
  EXPECT_EQ(got, "x") << "a loop of questions rests and shows its output";
}

TEST_F(LineDriverTest, RawLinesCarryEveryByteUnchanged) {
  LoadLine(Setting("raw"));
  Fossil(0x04);
  EXPECT_EQ(Drain(peer_), "") << "a raw line negotiates nothing";
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  all += "\r";
  all += '\0';
  all += "\r\n\xff\xfb\x01";
  SendBlock(all);
  LineDriverFlush();
  EXPECT_EQ(Drain(peer_), all);
  Put(peer_, all);
  EXPECT_EQ(ReceiveAll(), all);
}

TEST_F(LineDriverTest, Utf8CallersSeeGlyphsAndTypeCodePage437) {
  LoadLine(Setting("telnet", ",utf8"));
  Fossil(0x04);
  // Glyphs become UTF-8; escape sequences and control codes stay as they are.
  SendBlock("A\xb0\xc4\x1b[1;37m\x01\xfe\x1b");
  SendBlock("[0m\xff\xe1\r\n");
  LineDriverFlush();
  EXPECT_EQ(Drain(peer_), std::string(kOffer) +
            "A\u2591\u2500\x1b[1;37m\x01\u25a0\x1b[0m\u00a0\u00df\r\n");

  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"ASCII", {"abc\r"}, "abc\r"},
      {"umlaut", {"\u00e4\u00f6\u00fc"}, "\x84\x94\x81"},
      {"box glyph split across reads", {"\xe2\x96", "\x91"}, "\xb0"},
      {"no such glyph", {"\u20ac!"}, "?!"},
      {"control codes' glyphs are no controls", {"\u2190\u25d8\u266a\u2660\u263b\u2302"}, "??????"},
      {"an overlong ESC", {"\xe0\x80\x9b"}, "?"},
      {"a broken sequence", {"\xc3" "A"}, "?A"},
      {"a stray continuation byte", {"\x80" "b"}, "?b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& read : c.reads) {
      Put(peer_, read);
      TakeLineInput();
    }
    EXPECT_EQ(ReceiveAll(), c.want);
  }
}

// The keys option: DEL is Backspace, the cursor and function keys of ANSI and VT
// terminals are dropped however the reads split them, and ESC alone is still ESC.
// Without the option the same bytes reach the door as they came.
TEST_F(LineDriverTest, KeysOptionTakesModernKeysAndLeavesOthersAlone) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::string withKeys;
  };
  const std::vector<Case> cases = {
      {"DEL", {"ab\x7f" "c"}, "ab\bc"},
      {"cursor keys", {"a\x1b[D\x1b[A\x1bOC" "b"}, "ab"},
      {"function keys and modifiers", {"\x1bOP\x1b[15~\x1b[1;5D\x1b[2~x"}, "x"},
      {"split across reads", {"a\x1b[", "1;5", "C" "b", "\x1bO", "A"}, "ab"},
      {"ESC alone", {"a\x1b"}, "a\x1b"},
      {"ESC then a digit", {"\x1b" "1"}, "\x1b" "1"},
      {"Alt and a letter", {"a\x1bx"}, "a"},
      {"two ESCs", {"\x1b\x1b"}, "\x1b\x1b"},
      {"Backspace, CR and LF", {"\b\r\n"}, "\b\r\n"},
  };
  for (bool keys : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (keys ? " with keys" : " without"));
      Renew();
      LoadLine(Setting("raw", keys ? ",keys" : ""));
      Fossil(0x04);
      std::string sent;
      for (const std::string& read : c.reads) {
        Put(peer_, read);
        TakeLineInput();
        sent += read;
      }
      // Long enough for a lone ESC to count as the key.
      EventWait(EventNowMs() + kKeyEscapeWaitMs + 20);
      EXPECT_EQ(ReceiveAll(), keys ? c.withKeys : sent);
    }
  }
}

// ,utf8in: the board converts the output itself; UTF-8 callers and code page 437
// callers type on the same line, so bytes that begin no whole UTF-8 character are the
// code page 437 characters they are. A ß on its own waits a moment for the rest of a
// character, as a lone ESC does.
TEST_F(LineDriverTest, Utf8InputOnlyReadsUtf8AndCodePage437CallersAndSendsCodePage437) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"a UTF-8 caller", {"Gr\u00f6\u00dfe \u00c4\u00d6\u00dc"}, "Gr\x94\xe1" "e \x8e\x99\x9a"},
      {"a UTF-8 character split across reads", {"\xc3", "\xb6!"}, "\x94!"},
      {"a UTF-8 character without a code page 437 byte", {"a\u20ac\u2190" "b"}, "a??b"},
      {"a code page 437 caller", {"Gr\x94\xe1" "e \x8e\x99\x9a\x84\x81"}, "Gr\x94\xe1" "e \x8e\x99\x9a\x84\x81"},
      {"a code page 437 \xe1 last", {"Fu\xe1"}, "Fu\xe1"},
      {"a code page 437 \xe1 before Enter", {"Fu\xe1\r"}, "Fu\xe1\r"},
      {"a sequence cut short", {"\xc3" "A"}, "\xc3" "A"},
      {"an overlong form", {"\xe0\x80\x80"}, "\xe0\x80\x80"},
  };
  for (const char* keys : {"", ",keys"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + keys);
      Renew();
      LoadLine(Setting("telnet", std::string(",utf8in") + keys));
      Fossil(0x04);
      Drain(peer_);
      for (const std::string& read : c.reads) {
        Put(peer_, read);
        TakeLineInput();
      }
      EventWait(EventNowMs() + kKeyEscapeWaitMs + 20);
      EXPECT_EQ(ReceiveAll(), c.want);
    }
  }
  SendBlock("Gr\x94\xe1" "e \xb0");
  LineDriverFlush();
  EXPECT_EQ(Drain(peer_), std::string(kOffer) + "Gr\x94\xe1" "e \xb0") << "the board converts the output itself";
}

}  // namespace
