// The telnet line as a caller's client sees it: the offer at initialisation, answers
// to its options without loops, commands kept out of the door's data, IAC doubled
// both ways, and the client's CR NUL / CR LF turned into the CR a modem caller sends.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/line_peer.h"

namespace {

using namespace line_test;

constexpr char kOffer[] = "\xff\xfb\x01\xff\xfb\x03";  // IAC WILL ECHO, IAC WILL SGA

class LineTelnetTest : public LinePairTest {
 protected:
  // Up, with the offer gone out before the first screen's byte.
  void BringUp() {
    LoadLine(Setting("telnet"));
    ASSERT_EQ(Fossil(0x04).ax, 0x1954);
    SendBlock("s");
    LineDriverFlush();
    ASSERT_EQ(Drain(peer_), std::string(kOffer) + "s");
  }
};

TEST_F(LineTelnetTest, OffersEchoAndSuppressGoAheadOnlyAtInitialisation) {
  LoadLine(Setting("telnet"));
  Put(peer_, "early");
  TakeLineInput();
  EXPECT_EQ(Status(), 0);
  EXPECT_FALSE(DataWaiting());
  EXPECT_EQ(Drain(peer_), "") << "nothing is sent before function 04h";

  EXPECT_EQ(Fossil(0x04).ax, 0x1954);
  LineDriverFlush();
  EXPECT_EQ(Drain(peer_), "") << "the offer waits for the door's first screen";
  // What the caller typed before is not lost; a second 04h offers nothing again.
  EXPECT_EQ(Fossil(0x04).ax, 0x1954);
  EXPECT_EQ(ReceiveAll(), "early");
  SendBlock("screen");
  LineDriverFlush();
  EXPECT_EQ(Drain(peer_), std::string(kOffer) + "screen") << "the offer and the first screen in one write";
  SendBlock("more");
  LineDriverFlush();
  EXPECT_EQ(Drain(peer_), "more");
}

TEST_F(LineTelnetTest, AnswersTheClientsOptionsOnce) {
  BringUp();
  Put(peer_,
      "\xff\xfd\x01"    // DO ECHO: agrees with our offer, no answer
      "\xff\xfd\x03"    // DO SGA: likewise
      "\xff\xfb\x03"    // WILL SGA: accepted
      "\xff\xfd\x18"    // DO TTYPE: refused
      "\xff\xfb\x1f"    // WILL NAWS: refused
      "\xff\xfb\x01");  // WILL ECHO: the caller must not echo
  TakeLineInput();
  EXPECT_EQ(Drain(peer_), "\xff\xfd\x03\xff\xfc\x18\xff\xfe\x1f\xff\xfe\x01");

  // Repeating what is settled gets no answer, so the two ends never loop.
  Put(peer_, "\xff\xfd\x01\xff\xfb\x03\xff\xfd\x03");
  TakeLineInput();
  EXPECT_EQ(Drain(peer_), "");
  EXPECT_FALSE(DataWaiting());
}

TEST_F(LineTelnetTest, KeepsCommandsOutOfTheData) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;  // what each read of the line finds
    std::string want;
  };
  const std::string nul(1, '\0');
  const std::vector<Case> cases = {
      {"negotiation between characters",
       {"a\xff\xfd\x18" "b\xff\xfb\x1f" "c\xff\xfc\x05" "d\xff\xfe\x06" "e"},
       "abcde"},
      {"subnegotiation", {"x\xff\xfa\x1f" + nul + "P" + nul + "\x18\xff\xf0y"}, "xy"},
      {"IAC IAC inside a subnegotiation", {"\xff\xfa\x18" + nul + "AB\xff\xff\xff\xf0z"}, "z"},
      {"plain commands", {"a\xff\xf1" "b\xff\xf9" "c\xff\xf6" "d"}, "abcd"},
      {"lone IAC at a read boundary", {"ab\xff", "\xfd\x01" "cd"}, "abcd"},
      {"subnegotiation across reads", {"a\xff\xfa\x18", "xyz", "\xff", "\xf0" "b"}, "ab"},
      {"IAC IAC is one 255", {"a\xff\xff" "b"}, "a\xff" "b"},
      {"IAC IAC across reads", {"a\xff", "\xff" "b"}, "a\xff" "b"},
      // The door never offered compression: the stream stays plain, and a long
      // subnegotiation after it is still cut.
      {"uninvited COMPRESS2", {"a\xff\xfa\x56\xff\xf0" "b"}, "ab"},
      {"COMPRESS2, then a long subnegotiation",
       {"\xff\xfa\x56\xff\xf0", "\xff\xfa\x18" + std::string(4000, 'x'), std::string(4000, 'x'),
        std::string(4000, 'x'), "\xff\xf0" "z"},
       "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BringUp();
    for (const std::string& read : c.reads) {
      Put(peer_, read);
      TakeLineInput();
    }
    EXPECT_EQ(ReceiveAll(), c.want);
    Drain(peer_);
    Renew();
  }
}

TEST_F(LineTelnetTest, TurnsTheClientsLineEndsIntoOneCr) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::string want;
  };
  const std::string nul(1, '\0');
  const std::vector<Case> cases = {
      {"CR NUL", {"a\r" + nul + "b"}, "a\rb"},
      {"CR LF", {"a\r\nb"}, "a\rb"},
      {"CR, then NUL in the next read", {"a\r", nul + "b"}, "a\rb"},
      {"CR, then LF in the next read", {"a\r", "\nb"}, "a\rb"},
      {"CR CR LF", {"\r\r\n"}, "\r\r"},
      {"a lone LF stays", {"a\nb"}, "a\nb"},
      {"a NUL without CR stays", {"a" + nul + "b"}, "a" + nul + "b"},
      {"a command between CR and LF", {"a\r\xff\xf1\nb"}, "a\rb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BringUp();
    for (const std::string& read : c.reads) {
      Put(peer_, read);
      TakeLineInput();
    }
    EXPECT_EQ(ReceiveAll(), c.want);
    Renew();
  }
}

TEST_F(LineTelnetTest, SurvivesANegotiationStorm) {
  BringUp();
  std::string storm;
  std::string want;
  for (int i = 0; i < 300; ++i) {
    storm += "\xff\xfd\x18\xff\xfb\x1f\xff\xfa\x18\x01\xff\xf0\xff\xfd\x01";
    storm += static_cast<char>('a' + i % 26);
    want += static_cast<char>('a' + i % 26);
  }
  // The client's bytes arrive in reads of every size; it takes the answers as they come.
  std::string answers;
  for (std::size_t at = 0, size = 1; at < storm.size(); at += size, size = size % 7 + 1) {
    Put(peer_, storm.substr(at, size));
    TakeLineInput();
    answers += Drain(peer_);
  }
  EXPECT_EQ(ReceiveAll(), want);
  // One refusal for each refused request, nothing more.
  std::string refusals;
  for (int i = 0; i < 300; ++i) refusals += "\xff\xfc\x18\xff\xfe\x1f";
  EXPECT_EQ(answers + Drain(peer_), refusals);
}

TEST_F(LineTelnetTest, DoublesIacOnTheWayOut) {
  BringUp();
  Fossil(0x01, 0xFF);
  SendBlock("a\xff" "b");
  LineDriverFlush();
  EXPECT_EQ(Drain(peer_), "\xff\xff" "a\xff\xff" "b");
}

}  // namespace

// A caller that hangs up in the middle of a command: what it had begun never reaches
// the door, and the door meets the hang-up as after any other.
TEST_F(LineTelnetTest, AHangUpInTheMiddleOfACommandLeavesOnlyTheModemsText) {
  struct Case {
    const char* name;
    std::string wire;
  };
  const Case cases[] = {
      {"lone IAC", "hi\xff"},
      {"option without its code", "hi\xff\xfd"},
      {"unended subnegotiation", "hi\xff\xfa\x18\x00xterm"},
      {"CR before its partner", "hi\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != &cases[0]) Renew();
    BringUp();
    Put(peer_, c.wire);
    ClosePeer();
    const std::string expected = std::string("hi") + (c.wire.back() == '\r' ? "\r" : "") + "\r\nNO CARRIER\r\n";
    EXPECT_EQ(ReceiveAll(), expected);
    EXPECT_EQ(Status() & 0x0180, 0) << "no carrier and nothing left";
  }
}
