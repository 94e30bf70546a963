// The console socket's frames: built and taken apart again however the bytes are cut,
// every rule broken once, and the greetings' versions.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console_link/console_frame.h"

namespace {

struct Taken {
  std::vector<std::string> frames;  // type letter and payload
  bool broken = false;
};

// Decodes `bytes` handed over in pieces of `piece` bytes.
Taken Decode(const std::string& bytes, std::size_t piece, std::string_view allowed = "OE") {
  FrameDecoder decoder;
  FrameDecodeStart(decoder, allowed);
  Taken taken;
  for (std::size_t at = 0; at < bytes.size() && !taken.broken; at += piece) {
    std::string_view rest = std::string_view(bytes).substr(at, piece);
    while (!rest.empty()) {
      char type = 0;
      const FrameStep step = FrameDecode(decoder, rest, type);
      if (step == FrameStep::Broken) {
        taken.broken = true;
        break;
      }
      if (step == FrameStep::Frame) taken.frames.push_back(type + decoder.payload);
    }
  }
  return taken;
}

TEST(ConsoleFrame, FramesComeBackWholeHoweverTheBytesAreCut) {
  std::string bytes = DoorHello();
  FrameAppend(bytes, kFrameOutput, std::string("\x1b[2J\0\xff", 6));
  FrameAppend(bytes, kFrameEvent, "");
  FrameAppend(bytes, kFrameOutput, std::string(kFrameMax, 'x'));
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, bytes.size()}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    const Taken taken = Decode(bytes, piece);
    ASSERT_FALSE(taken.broken);
    ASSERT_EQ(taken.frames.size(), 4u);
    EXPECT_EQ(HelloNewest(taken.frames[0].substr(1)), kLinkVersion);
    EXPECT_EQ(taken.frames[1], std::string("O\x1b[2J\0\xff", 7));
    EXPECT_EQ(taken.frames[2], "E");
    EXPECT_EQ(taken.frames[3].size(), 1u + kFrameMax);
  }
  // A payload longer than a frame holds is cut, never sent with a length out of bounds.
  std::string long_;
  FrameAppend(long_, kFrameOutput, std::string(kFrameMax + 10, 'y'));
  EXPECT_EQ(long_.substr(0, kFrameHeader), "O1000");
  EXPECT_EQ(long_.size(), static_cast<std::size_t>(kFrameHeader + kFrameMax));
}

TEST(ConsoleFrame, EveryBrokenRuleEndsTheStream) {
  const std::string hello = DoorHello();
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"no greeting first (an older door's screen bytes)", "\x1b[2J * Fossil gefunden"},
      {"a second greeting", hello + hello},
      {"a type the other side never sends", hello + "K0001x"},
      {"an unknown type", hello + "Z0000"},
      {"a length that is no hexadecimal", hello + "O00g1x"},
      {"lower-case hexadecimal", hello + "O000ax"},
      {"a length beyond the bound", hello + "O1001" + std::string(4097, 'x')},
      {"the largest length there is", hello + "OFFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Decode(c.bytes, 1).broken);
    EXPECT_TRUE(Decode(c.bytes, c.bytes.size()).broken);
  }
  // After a break nothing more is taken, not even a good frame.
  FrameDecoder decoder;
  FrameDecodeStart(decoder, "OE");
  std::string_view bad = "Z0000";
  char type = 0;
  EXPECT_EQ(FrameDecode(decoder, bad, type), FrameStep::Broken);
  std::string_view good = hello;
  EXPECT_EQ(FrameDecode(decoder, good, type), FrameStep::Broken);
}

TEST(ConsoleFrame, GreetingsNameTheirVersion) {
  const Taken door = Decode(DoorHello(), 1);
  ASSERT_EQ(door.frames.size(), 1u);
  const std::string payload = door.frames[0].substr(1);
  // The oldest version first: a console of that version takes the door as its own.
  EXPECT_EQ(HelloVersion(payload, true), kLinkOldest);
  EXPECT_EQ(HelloNewest(payload), kLinkVersion);
  EXPECT_EQ(HelloVersion(payload, false), -1) << "a door's greeting is no console's";
  // To a console that shows it as screen bytes, the door's greeting is one readable line.
  EXPECT_EQ(payload.front(), '\r');
  EXPECT_NE(payload.find("diese Konsole ist zu alt"), std::string::npos);
  EXPECT_EQ(payload.substr(payload.size() - 2), "\r\n");

  const Taken console = Decode(ConsoleHello(), 2, "K");
  ASSERT_EQ(console.frames.size(), 1u);
  EXPECT_EQ(HelloVersion(console.frames[0].substr(1), false), kLinkVersion);
  EXPECT_EQ(HelloVersion("sysopcon-Protokoll 7", false), 7);
  EXPECT_EQ(HelloVersion("sysopcon-Protokoll x", false), -1);
  EXPECT_EQ(HelloVersion("", false), -1);
  EXPECT_EQ(HelloVersion(ConsoleHello(kLinkOldest).substr(kFrameHeader), false), kLinkOldest);
}

// Who announces what: a door offers its oldest to its newest version, the console
// answers with the newest that both speak; a door of one version names just it.
TEST(ConsoleFrame, TheConsoleChoosesTheNewestVersionBothSpeak) {
  struct Case {
    const char* greeting;
    int newest;
    int chosen;
  };
  const Case cases[] = {
      {"\rsysopcon-Protokoll 2: diese Konsole ist zu alt\r\n", 2, 2},  // a door of the version before
      {"\rsysopcon-Protokoll 2-3: x", 3, 3},
      {"\rsysopcon-Protokoll 2-9: x", 9, kLinkVersion},  // a newer door that still speaks ours
      {"\rsysopcon-Protokoll 3-3", 3, 3},
      {"\rsysopcon-Protokoll 1: x", 1, -1},
      {"\rsysopcon-Protokoll 9-12", 12, -1},
      {"\rsysopcon-Protokoll 3-1", 3, 3},  // a range backwards counts as its first
      {"\rsysopcon-Protokoll 2-: x", 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.greeting);
    EXPECT_EQ(HelloNewest(c.greeting), c.newest);
    EXPECT_EQ(LinkVersionFor(HelloVersion(c.greeting, true), HelloNewest(c.greeting)), c.chosen);
  }
  EXPECT_EQ(HelloNewest("sysopcon-Protokoll 3"), -1) << "a console's greeting is no door's";
}

}  // namespace
