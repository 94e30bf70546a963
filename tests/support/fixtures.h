#pragma once
// Files and bytes that tests of several folders build in code: the board's drop file
// EXITINFO.BBS, the 336-byte chat-time table, and a readable form of raw bytes for
// failure messages. Nothing here touches the fake platform.

#include <cstdint>
#include <string>
#include <string_view>

namespace fixture {

// The drop file's size and the places of the fields the door reads and writes.
constexpr int kExitInfoSize = 2363;
constexpr int kBaudRateAt = 0;          // unsigned 16-bit, little-endian
constexpr int kUserNameAt = 241;        // counted string, room for 35
constexpr int kUserHandleAt = 507;      // counted string, room for 35
constexpr int kWantChatAt = 1317;       // one byte
constexpr int kPageReasonAt = 2182;     // counted string, room for 80
constexpr int kNameRoom = 35;
constexpr int kPageReasonRoom = 80;
constexpr int kChatTableSize = 336;     // 7 days (Monday first) of 48 half-hour slots

// A 2363-byte drop file: BaudRate `baud`, UserName `name` and UserHandle `handle`
// (each cut at 35), WantChat 0, an empty PageReasonText; every other byte, the unused
// room behind the texts included, pseudo-random from `seed`.
std::string MakeExitInfo(std::string_view name, std::string_view handle, std::uint16_t baud, unsigned seed);
// The counted string at `offset` of `record` (its length byte says how long).
std::string CountedAt(std::string_view record, int offset);
// The little-endian 16-bit number at `offset`.
std::uint16_t Word16At(std::string_view record, int offset);

// A 336-byte chat-time table with every slot `fill` (0 forbids chat, 1 allows it).
std::string MakeChatTable(std::uint8_t fill);
// Sets the slot of day `day` (0 Monday) starting at half hour `slot` (0 = 00:00).
void SetChatSlot(std::string& table, int day, int slot, std::uint8_t value);

// `bytes` with ESC as \e, other control codes and bytes from 127 on as \xNN.
std::string Printable(std::string_view bytes);

}  // namespace fixture
