#pragma once
// Inside the POSIX platform: the keys a caller typed while the line's terminal was
// still cooked (a board's pseudo-terminal before the door set it raw). The terminal
// changed them as it took them in: under ICRNL a CR became LF, under INLCR an LF
// became CR. Those bytes, the ones waiting when the terminal went raw, get back what
// the caller typed (so an LF that was a CR is Enter again). And line ends that come
// first among them, before any other key, are dropped: they are what the caller typed
// for the board (the Enter after a menu choice the board took at once), not for the
// door. Bytes that come after the change are left as they are. The same holds for a
// line that is no terminal (a board's passthru socket): line ends already waiting when
// it comes up, before any other key, were typed for the board.
// State: the count of cooked bytes still to come, the modes they came under, and
// whether a key other than a line end has come.

#include <termios.h>

#include <cstddef>

// The terminal `fd` has just been made raw; `before` are the modes it had. Counts the
// bytes waiting in it, which came in under `before`.
void CookedInputStart(int fd, const termios& before);
// The line `fd`, no terminal, has just come up: counts the bytes already waiting in it,
// whose leading line ends are the board's.
void CookedInputWaiting(int fd);
// No cooked bytes (a line that is no terminal, or none made raw).
void CookedInputReset();
// Gives the cooked bytes at the front of what was read (`count` bytes at `bytes`,
// changed in place) back what the caller typed; returns the count left.
std::size_t CookedInputUndo(char* bytes, std::size_t count);
