/*
 * Builds a door's conversation from its chat frames, one character at a time. A character goes to
 * its side's open line, or begins one when that side has none, so each side has at most one line
 * open. Each line touched takes the revision of the frame that touched it.
 */
#include "sysopcon/door_chat.h"

#include "console_link/console_frame.h"

namespace {

// The side's open line, null when it has none.
ChatLine* OpenLine(DoorChat& chat, bool sysop) {
  for (auto line = chat.lines.rbegin(); line != chat.lines.rend(); ++line) {
    if (line->sysop == sysop && line->open) return &*line;
  }
  return nullptr;
}

ChatLine& LineToType(DoorChat& chat, bool sysop) {
  if (ChatLine* line = OpenLine(chat, sysop)) return *line;
  if (chat.lines.size() >= static_cast<std::size_t>(kChatLinesKept)) {
    chat.lines.pop_front();
    ++chat.first;
  }
  chat.lines.push_back({sysop, std::string(), true, chat.revision});
  return chat.lines.back();
}

}  // namespace

void DoorChatStart(DoorChat& chat) { chat = DoorChat{}; }

bool DoorChatTake(DoorChat& chat, std::string_view payload) {
  if (payload.empty() || (payload[0] != kChatSysop && payload[0] != kChatCaller)) return false;
  const bool sysop = payload[0] == kChatSysop;
  payload.remove_prefix(1);
  ++chat.revision;
  // The sysop's letter with no text after it says that the pane is up.
  if (payload.empty() && sysop) chat.up = true;
  for (const char c : payload) {
    if (c == kChatLineEnd) {
      // An Enter on an empty line is an empty line of its own.
      ChatLine& line = LineToType(chat, sysop);
      line.open = false;
      line.revision = chat.revision;
      continue;
    }
    if (c == kChatBackspace) {
      // Backspace never begins a line or reopens an ended one.
      if (ChatLine* line = OpenLine(chat, sysop); line != nullptr && !line->text.empty()) {
        line->text.pop_back();
        line->revision = chat.revision;
      }
      continue;
    }
    ChatLine& line = LineToType(chat, sysop);
    line.text += c;
    line.revision = chat.revision;
  }
  return true;
}

void DoorChatEnd(DoorChat& chat) {
  // With nothing to end the revision stays, so repeated calls give viewers nothing new.
  if (!chat.up && OpenLine(chat, true) == nullptr && OpenLine(chat, false) == nullptr) return;
  ++chat.revision;
  chat.up = false;
  for (ChatLine& line : chat.lines) {
    if (!line.open) continue;
    line.open = false;
    line.revision = chat.revision;
  }
}
