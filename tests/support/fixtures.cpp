// Test fixtures built in code: drop files, chat-time tables, printable bytes.
// No state; the pseudo-random filler depends on the seed alone.

#include "tests/support/fixtures.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>

namespace fixture {

namespace {

// Stores `text` as a counted string: the length byte at `offset`, the characters behind it, cut at
// `room`, which has to fit the one byte. A 40-character name at 241 with room for 35 gives 35 at
// 241 and text in 242-276. Equal lengths are swapped, so the record keeps its size.
void PutCounted(std::string& record, int offset, std::string_view text, int room) {
  const size_t length = std::min(text.size(), static_cast<size_t>(room));
  record[static_cast<size_t>(offset)] = static_cast<char>(length);
  record.replace(static_cast<size_t>(offset) + 1, length, text.substr(0, length));
}

}  // namespace

std::string MakeExitInfo(std::string_view name, std::string_view handle, std::uint16_t baud, unsigned seed) {
  std::mt19937 random(seed);
  std::string record(kExitInfoSize, '\0');
  // The filler covers the whole record first; run later, it would overwrite the fields set below.
  for (char& byte : record) byte = static_cast<char>(random() & 0xFF);
  // Low byte first, as Word16At reads it: 38400 (0x9600) is stored as 00, 96.
  record[kBaudRateAt] = static_cast<char>(baud & 0xFF);
  record[kBaudRateAt + 1] = static_cast<char>(baud >> 8);
  PutCounted(record, kUserNameAt, name, kNameRoom);
  PutCounted(record, kUserHandleAt, handle, kNameRoom);
  record[kWantChatAt] = '\0';
  record[kPageReasonAt] = '\0';
  return record;
}

std::string CountedAt(std::string_view record, int offset) {
  if (offset < 0 || static_cast<size_t>(offset) >= record.size()) throw std::out_of_range("CountedAt");
  const size_t length = static_cast<unsigned char>(record[static_cast<size_t>(offset)]);
  // substr stops at the record's end, so a count reaching past it gives a shorter text, not an
  // exception.
  return std::string(record.substr(static_cast<size_t>(offset) + 1, length));
}

std::uint16_t Word16At(std::string_view record, int offset) {
  if (offset < 0 || static_cast<size_t>(offset) + 2 > record.size()) throw std::out_of_range("Word16At");
  const auto low = static_cast<unsigned char>(record[static_cast<size_t>(offset)]);
  const auto high = static_cast<unsigned char>(record[static_cast<size_t>(offset) + 1]);
  return static_cast<std::uint16_t>(low | (high << 8));
}

std::string MakeChatTable(std::uint8_t fill) { return std::string(kChatTableSize, static_cast<char>(fill)); }

void SetChatSlot(std::string& table, int day, int slot, std::uint8_t value) {
  // Day 1, slot 3 (Tuesday 01:30) is byte 51. Only the sum is range-checked, by at(), so `slot`
  // has to stay within 0-47.
  table.at(static_cast<size_t>(day * 48 + slot)) = static_cast<char>(value);
}

std::string Printable(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 27) {
      out += "\\e";
    } else if (byte < 32 || byte >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace fixture
