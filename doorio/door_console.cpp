// The local side of routed door output: the console channel to the sysop's screen.
// The channel itself lives in the platform; this module only opens it and writes to
// it, each time followed by the I/O error test, and waits for its keys.

#include "doorio/door_console.h"

#include "platform/platform.h"
#include "platform/runtime.h"

void DoorOpenConsole() { CheckIo(ConsoleOpen()); }

void DoorConsoleWrite(std::string_view bytes) {
  CheckIo(ConsoleWrite(bytes.data(), static_cast<int>(bytes.size())));
}

std::uint8_t DoorConsoleReadKey() {
  if (!ConsoleKeyCanArrive()) EndProgram(0);
  return ConsoleReadKey();
}
