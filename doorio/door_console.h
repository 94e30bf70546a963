#pragma once
// The local side of routed door output: the console channel ConsoleFile, opened once at
// program start. The channel itself lives in the platform; this module opens it, writes
// to it (each write followed by the I/O error test) and waits for its keys. Only this
// module writes to the sysop's screen for DoorIo.

#include <string_view>

// Opens ConsoleFile; a failure is a run-time error. The layer's initialisation.
void DoorOpenConsole();
// Writes bytes into ConsoleFile, followed by the I/O error test.
void DoorConsoleWrite(std::string_view bytes);
// Waits for a key at the local keyboard and takes it. When none can ever come (no
// keyboard), the program ends with exit code 0 instead of waiting for ever.
std::uint8_t DoorConsoleReadKey();
