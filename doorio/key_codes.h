#pragma once
// The control keys the door and the editor act on, as the byte a key read returns.

#include <cstdint>

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kReturn = 13;
constexpr std::uint8_t kEscape = 27;  // also the first byte of every ANSI sequence
// What a key read that found no key gives; DoorReadKey asks again on it.
constexpr std::uint8_t kNoKey = 255;
