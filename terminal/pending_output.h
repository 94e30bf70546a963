#pragma once
// Output that a descriptor takes as it can, the one rule for the door's line, the
// sysop's screen, a console socket and the sysop console's own terminal: bytes are
// gathered, written without ever waiting, and what the descriptor does not take waits
// for room; a descriptor that takes no byte for a stall time while bytes wait has
// stalled, and its owner gives the output up. No state of its own: the owner keeps the
// bytes and the progress; the system call is the owner's too.

#include <sys/types.h>

#include <cstddef>
#include <string>

// How far a descriptor has taken the gathered bytes.
struct PendingProgress {
  std::size_t sent = 0;    // bytes at the front already written
  long long stallAt = 0;   // the moment the waiting bytes count as stalled; 0: none wait
};

// The write call: as write(2), never waiting (a non-blocking descriptor, MSG_DONTWAIT).
using PutCall = ssize_t (*)(int fd, const char* bytes, std::size_t count);

enum class WriteStep {
  Done,     // every byte written; the bytes and the progress are emptied
  Waiting,  // bytes wait for room; stallAt says until when they may
  Gone,     // the descriptor has ended or failed: the owner drops it
};

// Writes what `fd` takes now of `bytes` past `progress.sent` through `put`. A write
// that took bytes moves the stall moment to `nowMs + stallMs`.
WriteStep WritePending(std::string& bytes, PendingProgress& progress, int fd, PutCall put, long long nowMs,
                       int stallMs);
// True when bytes wait and the stall moment has come by `nowMs`.
bool PendingStalled(const std::string& bytes, const PendingProgress& progress, long long nowMs);
// Forgets the gathered bytes (the output is given up).
void DropPending(std::string& bytes, PendingProgress& progress);

// A descriptor for writing to the file of `fd` without ever blocking: a FIFO or a
// device is opened afresh through /proc/self/fd with O_NONBLOCK, so that the board's
// or the shell's own open description keeps its flags. Sockets (sent to with
// MSG_DONTWAIT), regular files, and a reopen that fails give `fd` itself. The caller
// closes what differs.
int WriterWithoutWaiting(int fd);
