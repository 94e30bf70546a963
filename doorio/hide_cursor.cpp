#include "doorio/hide_cursor.h"

#include "platform/platform.h"

void HideCursor() {
  Registers regs;
  regs.SetAh(0x01);
  // Start and end scan line FFh: no scan line is drawn.
  regs.cx = 0xFFFF;
  Intr(kIntVideo, regs);
}
