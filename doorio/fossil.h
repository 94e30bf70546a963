#pragma once
// The FOSSIL serial link on int 14h: the door's only access to the caller. Owns the
// register block, FossilPortNumber, CarrierAtStart and the lost-carrier stop.

#include <cstdint>

// Checks port and speed (stops with a message when impossible), initialises the driver
// and sets 8N1 at the speed; true when a driver answered.
bool FossilInit(std::uint16_t port, std::uint16_t speed);
void FossilSendChar(std::uint8_t character);
void FossilSendBlock(const void* address, std::uint16_t count);
// The received character; ends the program when the carrier present at start is lost.
std::uint8_t FossilReceiveChar();
std::uint16_t FossilStatus();
bool FossilCarrierPresent();
bool FossilCharWaiting();
bool CarrierAtStart();
std::uint8_t FossilPortNumber();
// Back to the program-start state (register block zeroed).
void ResetFossil();
