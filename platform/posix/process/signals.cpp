#include "platform/posix/process/signals.h"

#include <signal.h>

#include "platform/posix/core/event_loop.h"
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

// A stop may have come between the kernel's answer and its time stamp: what the door
// asks next is asked of the kernel.
void OnContinued(int) { EventContinued(); }

}  // namespace

// The faults restore the terminal too; with the handler reset they end as before.
void InstallSignals() {
  CatchFatalSignals(EndBySignal);
  struct sigaction action = {};
  action.sa_handler = OnContinued;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGCONT, &action, nullptr);
}
