#include "platform/posix/process/signals.h"

#include <signal.h>

#include "platform/posix/line/line_driver.h"
#include "platform/posix/terminal/terminal.h"
#include "terminal/raw_mode.h"

namespace {

// Leaves the terminal as it was found, then ends by the same signal, so that the
// board sees how the door ended.
void EndBySignal(int number) {
  LineDriverRestore();
  TerminalRestore();
  signal(number, SIG_DFL);
  raise(number);
}

}  // namespace

// The faults restore the terminal too; with the handler reset they end as before.
void InstallSignals() { CatchFatalSignals(EndBySignal); }
