#include "platform/posix/core/event_loop.h"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "platform/posix/files/files.h"
#include "platform/posix/core/system_calls.h"

namespace {

struct State {
  EventSource sources[kEventSlots];
  long long lastAskUs = -1000000;  // when the kernel's last answer was given
  int emptyAsks = 0;               // status questions since the last wait
  int lastInput = -1;              // the slot whose input came last
  short spareReported = 0;         // what the spare slot's descriptor reported in EventWaitFor
  bool draining = false;           // EventDrain runs: the program ends
  bool gather = true;              // output waits for a wait (EventGatherOutput)
};
State state;

// Set by EventContinued (a signal handler): the program was stopped, so the kernel's
// last answer is old however recent its time stamp.
volatile std::sig_atomic_t continued = 0;

long long NowUs() {
  struct timespec now = {};
  Sys().clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

enum class Pass { Quiet, Happened, NothingToWaitOn };

// Runs the handlers of deadlines that have come; true when there was one.
bool RunExpired() {
  bool any = false;
  const long long now = EventNowMs();
  for (EventSource& source : state.sources) {
    if (source.deadline == 0 || source.deadline > now) continue;
    source.deadline = 0;
    any = true;
    if (source.expired != nullptr) source.expired();
  }
  return any;
}

// One kernel wait of at most `timeoutMs` (-1: no limit but the sources' deadlines),
// with the handlers of what it reported. Happened: input, an end or a deadline; a
// source that only became writable is quiet.
Pass OnePass(int timeoutMs) {
  const long long now = EventNowMs();
  struct pollfd fds[2 * kEventSlots];
  int slots[2 * kEventSlots];
  nfds_t count = 0;
  nfds_t background = 0;
  for (int slot = 0; slot < kEventSlots; ++slot) {
    const EventSource& source = state.sources[slot];
    if (source.deadline > 0) {
      const long long left = source.deadline > now ? source.deadline - now : 0;
      if (timeoutMs < 0 || left < timeoutMs) timeoutMs = static_cast<int>(left);
    }
    if (source.fd < 0) continue;
    // Input is waited for on fd, room for output on outFd when the source has one.
    const int outFd = source.outFd >= 0 ? source.outFd : source.fd;
    short events = 0;
    if (source.input && !source.paused) events |= POLLIN;
    if (source.output && outFd == source.fd) events |= POLLOUT;
    if (events != 0) {
      fds[count] = {source.fd, events, 0};
      slots[count++] = slot;
      if (source.background) ++background;
    }
    if (source.output && outFd != source.fd) {
      fds[count] = {outFd, POLLOUT, 0};
      slots[count++] = slot;
    }
  }
  if (count == background && timeoutMs < 0) return Pass::NothingToWaitOn;
  const int got = Sys().poll(fds, count, timeoutMs);
  // A stop between the answer and this moment is told by EventContinued.
  state.lastAskUs = NowUs();
  bool happened = false;
  for (nfds_t i = 0; got > 0 && i < count; ++i) {
    if (fds[i].revents == 0) continue;
    EventSource& source = state.sources[slots[i]];
    // An earlier handler may have given this source up.
    if (source.fd < 0 || (source.fd != fds[i].fd && source.outFd != fds[i].fd) || source.ready == nullptr) continue;
    short revents = fds[i].revents;
    if (fds[i].fd != source.fd) {
      // The output side alone: an end there shows when the source writes.
      if ((revents & ~POLLOUT) != 0) happened = true;
      revents = POLLOUT;
    } else if ((revents & ~POLLOUT) != 0) {
      happened = true;
      state.lastInput = slots[i];
    }
    source.ready(revents);
  }
  if (got < 0 && errno == EINTR) happened = true;  // a signal is an event as well
  if (RunExpired()) happened = true;
  return happened ? Pass::Happened : Pass::Quiet;
}

bool EndsAtHappening(Pass pass) { return pass != Pass::Quiet; }
bool RunsToDeadline(Pass) { return false; }

// The waits' one loop: flushes, then passes until the moment `deadlineMs` (< 0: none)
// or until `ends` says so after a pass.
void Sleep(long long deadlineMs, bool (*ends)(Pass)) {
  // A flush that finds the caller gone hands in the line's end as input: that is the
  // happening this wait would wait for, and nothing else may come.
  const bool waiting = EventInputWaiting();
  EventFlush();
  state.emptyAsks = 0;
  if (!waiting && EventInputWaiting() && ends(Pass::Happened)) return;
  for (;;) {
    int timeoutMs = -1;
    if (deadlineMs >= 0) {
      const long long left = deadlineMs - EventNowMs();
      if (left <= 0) return;
      timeoutMs = static_cast<int>(left);
    }
    if (ends(OnePass(timeoutMs))) return;
  }
}

}  // namespace

void ResetEvents() { state = State{}; }

EventSource& EventSourceAt(EventSlot slot) { return state.sources[slot]; }

bool EventSourceUses(EventSlot slot, int fd) {
  const EventSource& source = state.sources[slot];
  if (fd < 0) return false;
  for (const int own : {source.fd, source.outFd}) {
    if (own >= 0 && (own == fd || SameFile(own, fd))) return true;
  }
  return false;
}

long long EventNowMs() { return NowUs() / 1000; }

void EventFlush() {
  const int first = state.lastInput;
  if (first >= 0 && state.sources[first].flush != nullptr) state.sources[first].flush();
  for (int slot = 0; slot < kEventSlots; ++slot) {
    if (slot != first && state.sources[slot].flush != nullptr) state.sources[slot].flush();
  }
}

bool EventInputWaiting() {
  for (const EventSource& source : state.sources) {
    if (source.waiting != nullptr && source.waiting()) return true;
  }
  return false;
}

bool EventInputCanArrive() {
  if (EventInputWaiting()) return true;
  for (const EventSource& source : state.sources) {
    if (source.fd >= 0 && source.input && !source.background) return true;
  }
  return false;
}

void EventWait(long long deadlineMs) {
  // With a deadline the wait runs to it; without, it ends at the first happening.
  Sleep(deadlineMs, deadlineMs < 0 ? EndsAtHappening : RunsToDeadline);
}

void EventWaitInput(long long deadlineMs) { Sleep(deadlineMs, EndsAtHappening); }

short EventWaitFor(int fd, short events, long long deadlineMs) {
  EventSource& spare = state.sources[kEventSpare];
  const EventSource kept = spare;
  spare = EventSource{};
  spare.fd = fd;
  spare.input = (events & POLLIN) != 0;
  spare.output = (events & POLLOUT) != 0;
  spare.ready = [](short revents) { state.spareReported = revents; };
  state.spareReported = 0;
  Sleep(deadlineMs, [](Pass pass) { return state.spareReported != 0 || pass != Pass::Quiet; });
  state.sources[kEventSpare] = kept;
  return state.spareReported;
}

void EventContinued() { continued = 1; }

void EventAskKernel() {
  if (!state.gather) EventFlush();
  const bool stopped = continued != 0;
  continued = 0;
  if (!stopped && NowUs() - state.lastAskUs < kEventAskSpacingMs * 1000LL) {
    RunExpired();
    return;
  }
  const bool rest = ++state.emptyAsks > kEventBusyAsks;
  // A question is no wait: what the door writes meanwhile stays gathered, so that the
  // echoes of all the keys it takes before it waits leave together. Only a loop of
  // questions that rests shows its output first.
  if (rest && state.gather) EventFlush();
  if (OnePass(rest ? kEventBusyRestMs : 0) == Pass::Happened) state.emptyAsks = 0;
}

bool EventDraining() { return state.draining; }

void EventGatherOutput(bool gather) { state.gather = gather; }

bool EventGathersOutput() { return state.gather; }

void EventDrain(int stallMs) {
  state.draining = true;
  EventFlush();
  for (;;) {
    struct pollfd fds[kEventSlots];
    int slots[kEventSlots];
    nfds_t count = 0;
    for (int slot = 0; slot < kEventSlots; ++slot) {
      const EventSource& source = state.sources[slot];
      if (source.fd < 0 || !source.output) continue;
      fds[count] = {source.outFd >= 0 ? source.outFd : source.fd, POLLOUT, 0};
      slots[count++] = slot;
    }
    if (count == 0) return;
    const int got = Sys().poll(fds, count, stallMs);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;  // nothing took a byte for stallMs: what is left is given up
    for (nfds_t i = 0; i < count; ++i) {
      EventSource& source = state.sources[slots[i]];
      const int outFd = source.outFd >= 0 ? source.outFd : source.fd;
      if (fds[i].revents != 0 && source.fd >= 0 && outFd == fds[i].fd && source.ready != nullptr) {
        source.ready(fds[i].revents);
      }
    }
  }
}
