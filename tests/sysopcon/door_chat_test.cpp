// A door's chat as a conversation, from its chat frames however they are cut: each
// side's open line grows and takes Backspace, Enter and the wrap end it, the two sides
// interleave line by line, a bad side letter is refused, the oldest lines go first.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sysopcon/door_chat.h"

namespace {

// The chat's lines as "S:text" or "U:text", an open line marked with "_".
std::vector<std::string> Lines(const DoorChat& chat) {
  std::vector<std::string> lines;
  for (const ChatLine& line : chat.lines) {
    lines.push_back(std::string(line.sysop ? "S:" : "U:") + line.text + (line.open ? "_" : ""));
  }
  return lines;
}

TEST(DoorChat, BothSidesLinesInTheOrderTheyWereBegun) {
  DoorChat chat;
  DoorChatStart(chat);
  EXPECT_FALSE(chat.up);
  ASSERT_TRUE(DoorChatTake(chat, "S"));
  EXPECT_TRUE(chat.up) << "the sysop's pane takes keys";
  ASSERT_TRUE(DoorChatTake(chat, "SHallo Erik"));
  ASSERT_TRUE(DoorChatTake(chat, "UMoin"));
  ASSERT_TRUE(DoorChatTake(chat, "Sx\ba \x84\r"));
  ASSERT_TRUE(DoorChatTake(chat, "U\b\b\b\b\b!"));  // Backspace stops at the line's start
  ASSERT_TRUE(DoorChatTake(chat, "S\r"));          // an empty line of its own
  EXPECT_EQ(Lines(chat), (std::vector<std::string>{"S:Hallo Erika \x84", "U:!_", "S:"}));
  const std::uint64_t seen = chat.revision;
  ASSERT_TRUE(DoorChatTake(chat, "U?"));
  int changed = 0;
  for (const ChatLine& line : chat.lines) changed += line.revision > seen ? 1 : 0;
  EXPECT_EQ(changed, 1) << "only the caller's open line changed";

  EXPECT_FALSE(DoorChatTake(chat, "Xa"));
  EXPECT_FALSE(DoorChatTake(chat, ""));

  DoorChatEnd(chat);
  EXPECT_FALSE(chat.up);
  EXPECT_EQ(Lines(chat).back(), "S:");
  EXPECT_EQ(Lines(chat)[1], "U:!?");
}

TEST(DoorChat, TheNewestLinesAreKept) {
  DoorChat chat;
  DoorChatStart(chat);
  for (int i = 0; i < kChatLinesKept + 5; ++i) ASSERT_TRUE(DoorChatTake(chat, "U" + std::to_string(i) + "\r"));
  ASSERT_EQ(chat.lines.size(), static_cast<std::size_t>(kChatLinesKept));
  EXPECT_EQ(chat.first, 5u);
  EXPECT_EQ(chat.lines.front().text, "5");
  EXPECT_EQ(chat.lines.back().text, std::to_string(kChatLinesKept + 4));
}

}  // namespace
