#pragma once
// Routed door output and key input: every screen of the door's flows goes through here
// to the local console and/or the caller, as IoMode says. State: IoMode, AnsiScratch
// and the row counter of DoorClearRows.

#include <cstdint>

#include "platform/counted_string.h"

enum class IoMode : std::uint8_t { Both = 0, RemoteOnly = 1, LocalOnly = 2 };

IoMode GetIoMode();
// Set only by the start-up.
void SetIoMode(IoMode mode);

void DoorWrite(Text text);
// DoorWrite of the one character `character`.
void DoorWriteChar(char character);
void DoorGotoXY(std::uint8_t column, std::uint8_t row);
void DoorSetColor(std::uint8_t foreground, std::uint8_t background);
void DoorClearEol();
void DoorClearRows(std::uint8_t first, std::uint8_t last);
void DoorShowAnsiFile(const Text& path);
bool DoorKeyAvailable();
// Waits for a key from a side that IoMode reads; never 255.
std::uint8_t DoorReadKey();
// Discards every key waiting, then waits for one more and discards it too.
void DoorDiscardKeysAndWait();
// The sequence built last.
const Text& AnsiScratch();
// Back to the program-start state (IoMode Both).
void ResetDoorIo();
