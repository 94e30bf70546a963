#pragma once
// One door's chat as a conversation, from the door's chat frames: each side's lines in
// the order they were begun, the open line of each side still growing (its characters,
// Backspace applied), a line ended by Enter or by the pane's wrap. What a browser shows
// as text beside the 80 x 25 screen. The newest kChatLinesKept lines are kept. Each
// line carries the revision of its last change, so that a viewer is sent only the lines
// changed since it last looked. The caller owns each chat.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

constexpr int kChatLinesKept = 200;

struct ChatLine {
  bool sysop = false;
  std::string text;  // code page 437, as the pane took it
  bool open = false;  // its side still types into it
  std::uint64_t revision = 0;
};

struct DoorChat {
  bool told = false;  // the door tells its chat (a version that has chat frames)
  bool up = false;    // the sysop's pane takes keys (the door said so)
  std::uint64_t first = 0;  // the number of lines[0]; lines are numbered from 0 for good
  std::deque<ChatLine> lines;
  std::uint64_t revision = 0;  // the last change's
};

// An empty chat of a door that does not tell it yet.
void DoorChatStart(DoorChat& chat);
// Takes one chat frame's payload (a side letter, then the text); false when it is none.
bool DoorChatTake(DoorChat& chat, std::string_view payload);
// The chat has ended (the door left it): no pane takes keys, no line is open.
void DoorChatEnd(DoorChat& chat);
