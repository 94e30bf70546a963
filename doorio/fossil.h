#pragma once
// The FOSSIL serial link on int 14h: the door's only access to the caller (port and
// speed checks, driver set-up, sending, receiving, the carrier rules). Owns the register
// block, the port set up, CarrierAtStart and the lost-carrier stop. Only this module
// raises int 14h.

#include <cstdint>

// Checks port and speed (stops with a message when impossible), initialises the driver
// and sets 8N1 at the speed; true when a driver answered.
bool FossilInit(std::uint16_t port, std::uint16_t speed);
// Sends one character to the caller (function 01h).
void FossilSendChar(std::uint8_t character);
// Hands `count` bytes at `address` to the driver without waiting (function 19h).
void FossilSendBlock(const void* address, std::uint16_t count);
// A byte of a screen file for the caller: FossilSendChar, but on a lean line the filter
// knows nothing for sure after it.
void FossilSendScreenFileChar(std::uint8_t character);
// Before a wait, on a lean line: what the filter holds goes out and the caller's cursor
// goes where the door has it; in the chat, while more of the caller's keys wait, the
// filter holds instead.
void FossilPlaceCursor();
// The chat begins (true) or ends (false, and what is held goes out).
void FossilLeanChat(bool chat);
// The received character; ends the program when the carrier present at start is lost.
std::uint8_t FossilReceiveChar();
// The driver's status word (function 03h): AH line status, AL modem status.
std::uint16_t FossilStatus();
// True when the status word shows the carrier.
bool FossilCarrierPresent();
// True when the status word shows a received character waiting.
bool FossilCharWaiting();
// True when FossilInit found a driver and a carrier; never changes afterwards.
bool CarrierAtStart();
// Back to the program-start state (register block zeroed).
void ResetFossil();
