// The seam's software interrupts of platform.h on Linux: int 14h to the line driver,
// int 2Fh as a sleep until input comes, int 10h's cursor shape. Every wait goes through
// the event loop. Stateless.

#include "platform/platform.h"
#include "platform/posix/core/event_loop.h"
#include "platform/posix/line/line_driver.h"
#include "platform/posix/terminal/terminal.h"

void Intr(int number, Registers& regs) {
  switch (number) {
    case kIntFossil:
      LineDriverInterrupt(regs);
      break;
    case kIntMultiplex:
      if (regs.ax != 0x1680) break;
      // Input already waiting: only what the kernel has besides it is taken in. With
      // nothing to wait for the call returns at once.
      if (EventInputWaiting()) {
        EventAskKernel();
      } else if (EventInputCanArrive()) {
        EventWait(-1);
      }
      regs.SetAl(0);  // the call is supported
      break;
    case kIntVideo:
      if (regs.ah() != 0x01) break;
      TerminalWriteRaw(regs.cx == 0xFFFF ? "\x1b[?25l" : "\x1b[?25h");
      break;
    default:
      break;
  }
}
