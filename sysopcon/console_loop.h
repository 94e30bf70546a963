#pragma once
// The console's one loop on one thread: a single-threaded Boost.Asio io_context that
// waits on every descriptor of the console (door sockets, the listener, the terminal,
// the web front's connections), keeps the one clock and hears the signals: SIGCHLD,
// and SIGTERM, SIGHUP and SIGINT, which end the console in order (the browsers get
// their close frames) before it ends by that signal. The console
// runs in rounds: it says which descriptors it wants, waits, then asks which are ready.
// State: the io_context, the watched descriptors and their readiness, the round.

#include <functional>

namespace boost::asio {
class io_context;
}

// A fresh loop; every descriptor of the last one is forgotten.
void LoopStart();
// Ends the loop: its watches, its worker and its io_context.
void LoopStop();
// The io_context that the web server runs on: its handlers run within LoopWait.
boost::asio::io_context& LoopIo();
// The one clock of the console, in milliseconds (steady, never set back).
long long LoopNowMs();
// The next wait also ends when `fd` is readable (an end or an error counts) or writable.
void LoopWant(int fd, bool read, bool write);
// Waits until a wanted descriptor is ready, LoopWake is called, a child ended or
// `timeoutMs` passed (-1: no limit, 0: only what is ready now). The wants are used up.
void LoopWait(int timeoutMs);
// What the last wait found at `fd`.
bool LoopReadable(int fd);
bool LoopWritable(int fd);
// Ends the current wait: a handler that ran on the loop has news for the round.
void LoopWake();
// The signal that asks the console to end (SIGTERM, SIGHUP, SIGINT), 0 while none came.
int LoopEndSignal();
// Forgets `fd` before it is closed: its waits end unreported.
void LoopForget(int fd);
// Closes `fd` after forgetting it (the console's sockets close this way).
void LoopClose(int fd);
// Runs `work` on the loop's one worker thread and then `done` on the loop, in its next
// wait. Only for work that would hold up every door and browser for a noticeable time
// (hashing a passphrase takes some 90 ms): `work` must touch no state of the console,
// `done` is where its result is taken.
void LoopOffload(std::function<void()> work, std::function<void()> done);
