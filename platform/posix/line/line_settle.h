#pragma once
// Inside the POSIX platform: the door's last output reaches the caller before the door
// ends. A terminal device says what it still holds (TIOCOUTQ); a pseudo-terminal says
// nothing of what its reader has not read yet, and a board that pumps one (WWIV) stops
// as soon as it sees the door gone, so the door stays a moment after its last write.
// Bounded either way, and over at once when the reader closes its end. Stateless.

// The longest the door waits at its end for its line's reader.
constexpr int kLineSettleMs = 500;

// Waits until the terminal `fd` has passed on the door's output, last written at
// `lastWriteMs` on the event clock: until a device's queue is empty, or on a
// pseudo-terminal until kLineSettleMs after that write; never longer than `limitMs`
// from now. A descriptor that is no terminal, and one whose reader is gone, end it at once.
void LineSettle(int fd, long long lastWriteMs, int limitMs);
