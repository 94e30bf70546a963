#include "doorio/text_effects.h"

#include "doorio/door_io.h"
#include "doorio/hide_cursor.h"
#include "doorio/idle_watch.h"
#include "doorio/key_codes.h"
#include "platform/platform.h"

namespace {

// Positions are computed in 16 bits; the cursor takes their low 8 bits.
void GotoField(std::int16_t column, std::int16_t position, std::uint8_t row) {
  DoorGotoXY(static_cast<std::uint8_t>(column + position), row);
}

}  // namespace

void ReleaseTimeSlice() {
  // A wait that no input can ever end: the door ends as after a hang-up.
  if (!InputCanArrive()) EndProgram(0);
  Registers regs;
  regs.ax = 0x1680;
  Intr(kIntMultiplex, regs);
}

void FlashText(Text text, std::int16_t column, std::int16_t row, std::uint16_t pause) {
  HideCursor();
  const auto x = static_cast<std::uint8_t>(column);
  const auto y = static_cast<std::uint8_t>(row);
  DoorGotoXY(x, y);
  DoorSetColor(8, 0);
  DoorWrite(text);
  Delay(pause);
  DoorGotoXY(x, y);
  DoorSetColor(7, 0);
  DoorWrite(text);
  Delay(pause);
  DoorGotoXY(x, y);
  DoorSetColor(15, 0);
  DoorWrite(text);
}

Text LineEntry(std::int16_t column, std::uint8_t row, std::int16_t maxLength, std::uint8_t fill, bool& escaped) {
  escaped = false;
  // Position is the next free place in the field, 1 when it is empty, so at most
  // maxLength - 1 characters fit.
  std::int16_t position = 1;
  GotoField(column, position, row);
  Text text;
  for (;;) {
    IdleRest();
    if (!DoorKeyAvailable()) continue;
    const std::uint8_t key = DoorReadKey();
    if (key == kReturn) break;
    switch (key) {
      case kBackspace:
        if (position > 1) {
          --position;
          text.RemoveLast();
          GotoField(column, position, row);
          DoorWriteChar(static_cast<char>(fill));
          GotoField(column, position, row);
        }
        break;
      case kTab:
        break;
      case kEscape:
        escaped = true;
        return text;
      default:
        if (position < maxLength) {
          Text echo;
          echo.Append(static_cast<char>(key));
          DoorWriteCallerText(echo);
          ++position;
          GotoField(column, position, row);
          // Past 255 characters the echo still shows but the text keeps nothing.
          text.Append(static_cast<char>(key));
        }
        break;
    }
  }
  return text;
}
