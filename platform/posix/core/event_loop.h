#pragma once
// Inside the POSIX platform: the program's one wait. Every descriptor the platform
// watches is a source in a fixed slot: the sysop's screen, the sysop's keyboard, the
// line, and one spare slot for a wait of a driver's own (a listening socket, say). A
// source says what it waits for and what to call; one poll() serves all of them, and
// the sources do their own reading and writing. Output that the sources gather leaves
// in slot order (the sysop's screen, then the line), except that a source whose input
// came last hands its own output on first: the caller who typed a key gets its echo
// first, and neither side can tell but by the delay.
//
// How the waits behave:
// - EventWait with no deadline sleeps until input is taken in (or a source's deadline
//   runs out, or a source ends): no wake-ups while nothing happens.
// - EventWait with a deadline sleeps to that moment, taking input in meanwhile, and
//   neither ends early nor runs past it.
// - EventAskKernel answers a status question's "is there more?" at most once within
//   kEventAskSpacingMs of the kernel's last answer, so a loop of questions asks the
//   kernel once per pass; a loop that only asks, and never waits, rests briefly after
//   kEventBusyAsks empty answers. After the program was stopped and continued, the next
//   question asks the kernel whatever the time says.
//
// A source plugs in by filling its slot (EventSourceAt) and keeping the flags current
// as its buffers fill and empty; the handlers are called only from the waits here.
// State: the slots and the time of the last kernel question.

#include <cstdint>

// The sources' fixed slots, in the order their output leaves.
enum EventSlot : int {
  kEventScreen = 0,  // the sysop's screen or console socket: output only
  kEventKeyboard,    // the sysop's keyboard or console socket: input only
  kEventLine,        // the caller's line
  kEventSpare,       // free for a driver's own wait
  kEventSignal,      // the signals that reach the program as events
  kEventSlots
};

// What poll() reported for a source: its revents bits.
using EventReadyHandler = void (*)(short revents);
// What a source is called for that is no kernel report (see EventSource).
using EventHandler = void (*)();
using EventQuestion = bool (*)();

// One slot's source: what it waits for, and what the waits call.
struct EventSource {
  int fd = -1;            // the descriptor the source owns or names; -1: none
  int outFd = -1;         // where its output goes when not to fd (stdio's output); -1: fd
  bool input = false;     // input can come from fd (a keyboard, a line that is up)
  bool paused = false;    // its input buffer is full: fd is not read until there is room
  bool output = false;    // gathered output waits for room in fd
  bool background = false; // watched while the waits wait on others, but no reason to
                           // wait of its own: it keeps no wait from ending, and is no
                           // input that can still arrive (the signals)
  long long deadline = 0; // a moment on EventNowMs's clock for `expired`; 0: none
  EventReadyHandler ready = nullptr;  // fd is readable, writable, hung up or in error
  EventHandler expired = nullptr;     // the deadline has come; it is cleared before
  EventHandler flush = nullptr;       // hand gathered output on, never waiting
  EventQuestion waiting = nullptr;    // input taken in waits for the door
};

// Two status questions less than this apart are answered from what was taken in.
constexpr int kEventAskSpacingMs = 1;
// After this many empty answers with no wait between them, a question rests a little.
constexpr int kEventBusyAsks = 100;
constexpr int kEventBusyRestMs = 2;  // how long it rests

// Empties every slot; called by the program's start and the tests' fixtures.
void ResetEvents();
// The slot's source, for its owner to fill and keep current.
EventSource& EventSourceAt(EventSlot slot);
// True when `fd` is one of the descriptors of the slot's source (fd or outFd, by number
// or as the same file): the terminal and the notices keep off the line's with it.
bool EventSourceUses(EventSlot slot, int fd);
// Milliseconds on the monotonic clock (no system call on Linux).
long long EventNowMs();
// Hands gathered output on (in the order above), without waiting for room.
void EventFlush();
// True when some source holds input the door has not taken.
bool EventInputWaiting();
// True while input can still come: a source waits for input or holds some.
bool EventInputCanArrive();
// Flushes, then sleeps in the kernel until input is taken in or a source changes
// (deadlineMs < 0), or until the moment `deadlineMs` (input is taken in meanwhile).
void EventWait(long long deadlineMs);
// Flushes, then sleeps until input is taken in or a source changes, but no longer than
// to the moment `deadlineMs`.
void EventWaitInput(long long deadlineMs);
// A wait of a driver's own on `fd` in the spare slot (what it held is put back after):
// sleeps until `fd` reports one of `events` (POLLIN, POLLOUT) or an end, until input is
// taken in or a source ends (as EventWait(-1)), or until the moment `deadlineMs` (< 0:
// none). Output is handed on and input taken in meanwhile. Returns what `fd` reported,
// 0 when the wait ended for another reason: the caller asks again or gives up.
short EventWaitFor(int fd, short events, long long deadlineMs);
// For a status question that found nothing: takes in what the kernel has now, unless
// it was asked within kEventAskSpacingMs. Output stays gathered until the door waits;
// a loop of questions that rests (kEventBusyAsks) flushes first, so its output is seen.
void EventAskKernel();
// The program was continued after a stop: the next status question asks the kernel.
// Safe in a signal handler (SIGCONT's).
void EventContinued();
// At the end of the program: hands on what is gathered, waiting while the devices
// take it, and giving a source up after `stallMs` in which it took nothing.
void EventDrain(int stallMs);
// True once EventDrain has begun: the program ends, and nothing gathered may wait.
bool EventDraining();
// false: every status question flushes first, as the door did before it gathered its
// output (DOOR_LINE_UNGATHERED, for the tests and the benchmark that compare the two).
void EventGatherOutput(bool gather);
// Whether output waits for a wait (the default) or leaves at every status question.
bool EventGathersOutput();
