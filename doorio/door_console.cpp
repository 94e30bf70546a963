#include "doorio/door_console.h"

#include "platform/platform.h"
#include "platform/runtime.h"

void DoorOpenConsole() { CheckIo(ConsoleOpen()); }

void DoorConsoleWrite(std::string_view bytes) {
  // A stop message after these bytes shows in the plain console's colours, not theirs.
  CrtColorsOvertaken();
  CheckIo(ConsoleWrite(bytes.data(), static_cast<int>(bytes.size())));
}

std::uint8_t DoorConsoleReadKey() {
  if (!ConsoleKeyCanArrive()) EndProgram(0);
  return ConsoleReadKey();
}
