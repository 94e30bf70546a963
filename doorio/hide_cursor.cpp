// Hides the local hardware cursor through the video BIOS. Acts on the sysop's screen
// only; nothing is sent to the caller, and nothing shows the cursor again. No state.

#include "doorio/hide_cursor.h"

#include "platform/platform.h"

void HideCursor() {
  Registers regs;
  regs.SetAh(0x01);
  // Start and end scan line FFh: no scan line is drawn.
  regs.cx = 0xFFFF;
  Intr(kIntVideo, regs);
}
