#pragma once
// A terminal's raw mode and its exact restore, and the signals after which a program
// must put its terminal back before it ends: the same for the door and the sysop
// console. The terminal calls are the program's own (its table of system calls). No
// state of its own: the caller keeps the saved modes, in memory that a signal handler
// may read.

#include <termios.h>

#include <csignal>

// What a terminal's modes were, to put them back; fd -1: nothing to put back.
struct SavedModes {
  int fd = -1;
  struct termios modes = {};
};

// How raw MakeRaw makes a terminal.
enum class RawKind {
  Keyboard,    // every key byte as it comes (Ctrl-C included), every output byte unchanged
  OutputOnly,  // output bytes unchanged; the keyboard's modes stay
};

// The terminal calls that raw mode makes, as tcgetattr(3) and tcsetattr(3).
struct ModeCalls {
  int (*tcgetattr)(int fd, struct termios* modes);
  int (*tcsetattr)(int fd, int when, const struct termios* modes);
};
// The C library's own.
extern const ModeCalls kModeCalls;

// Saves the modes of `fd` in `saved`, `saved.fd` set last, so that a signal handler
// never puts back modes that were not read yet. False when `fd` is no terminal.
bool SaveModes(int fd, SavedModes& saved, const ModeCalls& calls = kModeCalls);
// Saves the modes of `fd` in `saved` and makes it raw. `saved.fd` is set before the
// change, so that a signal arriving in between still puts them back. False, with
// errno set, when `fd` is no terminal or the change failed (nothing is changed then,
// and `saved.fd` is -1).
bool MakeRaw(int fd, RawKind kind, SavedModes& saved, const ModeCalls& calls = kModeCalls);
// Puts saved modes back; nothing when saved.fd is -1. False, with errno set, when the
// terminal refused them. Safe in a signal handler.
bool PutBackModes(const SavedModes& saved, const ModeCalls& calls = kModeCalls);

// The signals that end a program and after which its terminal must be put back: the
// requests to end and the faults.
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// Installs `handler` for each of kFatalSignals and ignores SIGPIPE (a closed peer is an
// error of the write, not the end of the program).
void CatchFatalSignals(void (*handler)(int));
