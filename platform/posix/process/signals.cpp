#include "platform/posix/process/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/core/event_loop.h"
#include "platform/posix/core/notice.h"
#include "platform/posix/core/system_calls.h"
#include "platform/posix/line/line_driver.h"
#include "platform/posix/terminal/terminal.h"
#include "terminal/raw_mode.h"

namespace {

// The catchable signals whose default ends the program and that are no fault: they
// reach the program through the pipe. SIGPIPE stays ignored (CatchFatalSignals).
constexpr int kRequests[] = {SIGHUP,  SIGTERM, SIGINT,    SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2,
                             SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR};

// A hang-up that the line took in ends the program by this time at the latest, should
// the door not read the line meanwhile.
constexpr int kHangUpEndMs = 10000;

struct State {
  int pipe[2] = {-1, -1};  // the handler writes into [1], the event loop reads [0]
  int hangUp = 0;          // the first SIGHUP or SIGTERM, which took the line down
};
State state;

// Leaves the terminal as it was found, then ends by the same signal, so that the
// board sees how the door ended.
void EndBySignal(int number) {
  LineDriverRestore();
  TerminalRestore();
  Sys().signal(number, SIG_DFL);
  Sys().raise(number);
}

// The handler of the requests: the number into the pipe, nothing else (the table's
// entry is a plain pointer to the kernel's write). A full pipe drops it; the ones
// before it say the same.
void Deliver(int number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  if (Sys().write(state.pipe[1], &byte, 1) < 0) {
    // nothing to do in a handler
  }
  errno = saved;
}

// A stop may have come between the kernel's answer and its time stamp: what the door
// asks next is asked of the kernel.
void OnContinued(int) { EventContinued(); }

void EndAfterHangUp() { EndProgram(0); }

void Take(int number) {
  // Without a line to a caller (the time editor, a local call) they end the
  // program by the signal as any other request does.
  if ((number == SIGHUP || number == SIGTERM) && LineDriverLoaded()) {
    // The first one takes the line down, and the door ends the call as a lost carrier.
    if (state.hangUp == 0) {
      state.hangUp = number;
      if (LineDriverHangUp()) {
        EventSource& source = EventSourceAt(kEventSignal);
        source.deadline = EventNowMs() + kHangUpEndMs;
        source.expired = EndAfterHangUp;
        return;
      }
    }
    EndProgram(0);
  }
  EndProgram(number, EndCause::Signal);
}

// Takes each signal that the pipe holds, in the order they came. A read that fails
// leaves the rest for the next wake-up.
void ReadPipe() {
  unsigned char numbers[16];
  ssize_t got;
  while ((got = Sys().read(state.pipe[0], numbers, sizeof numbers)) > 0) {
    for (ssize_t i = 0; i < got; ++i) Take(numbers[i]);
  }
}

void OnReady(short /*revents*/) { ReadPipe(); }

}  // namespace

void InstallSignals() {
  CatchFatalSignals(EndBySignal);
  struct sigaction continued = {};
  continued.sa_handler = OnContinued;
  continued.sa_flags = SA_RESTART;
  sigemptyset(&continued.sa_mask);
  Sys().sigaction(SIGCONT, &continued, nullptr);
  struct sigaction action = {};
  action.sa_handler = Deliver;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (state.pipe[0] < 0 && Sys().pipe2(state.pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    // Without the pipe a request ends the program where it comes, as a fault does:
    // the terminal put back, then the signal's own end.
    PlatformNotice("signals: cannot make their pipe: %s; a signal to end ends the door at once",
                   std::strerror(errno));
    state.pipe[0] = state.pipe[1] = -1;
    action.sa_handler = EndBySignal;
    action.sa_flags = 0;
  }
  for (const int number : kRequests) Sys().sigaction(number, &action, nullptr);
}

void SignalSourceStart() {
  state.hangUp = 0;
  EventSource& source = EventSourceAt(kEventSignal);
  source = EventSource{};
  if (state.pipe[0] < 0) return;
  source.fd = state.pipe[0];
  source.input = true;
  source.background = true;
  source.ready = OnReady;
}

void SignalsTakePending() {
  if (state.pipe[0] >= 0) ReadPipe();
}

int SignalHangUp() { return state.hangUp; }
