#pragma once
// The weekly chat-time table: 7 day blocks (Monday first) of 48 half-hour slots in the
// 336-byte file TOV_TIME.K7R in the program directory. 0 forbids chat, any other
// value allows it.

#include <cstdint>
#include <string_view>

#include "board_files/bbs_paths.h"
#include "board_files/door_layout.h"

// The table's shape (its size and its file's name: door_layout.h).
constexpr int kSlotsPerDay = 48;
constexpr int kDays = 7;
static_assert(kSlotsPerDay * kDays == kChatTimeSize, "a byte for each half hour of the week");

// The table as the file holds it, byte for byte.
struct ChatTimeTable {
  std::uint8_t slots[kChatTimeSize] = {};
};

// Byte offset of day block `day` (0 Monday) and slot `slot` (0 = 00:00).
constexpr int SlotOffset(int day, int slot) { return day * kSlotsPerDay + slot; }
// The table file in the program directory.
inline Text ChatTimeFilePath() { return GetHomePath() + std::string_view(kChatTimeFileName); }
