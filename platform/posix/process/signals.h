#pragma once
// Inside the POSIX platform: the signals that end the program.
// - A fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) puts the line's and the sysop's
//   terminals back as they were found, then ends the program by the same signal, so
//   that the board sees how the door ended.
// - A request to end (SIGHUP, SIGTERM, SIGINT, SIGQUIT and the other catchable signals
//   whose default is to end the program) reaches the program as an event of the waits:
//   the handler only writes the number into a pipe that the event loop watches in its
//   signal slot. SIGHUP and SIGTERM, what a board sends when the caller hangs up or a
//   node is ended, are a hang-up: the line goes down as when the caller leaves, and the
//   door's own lost-carrier path ends the call; with no line up yet, or at a second
//   such signal, the program ends at once with exit code 0, as a lost carrier does.
//   That holds for a program with a line to a caller (FOSSIL names one). Without one
//   (the time editor, a local call), and for any other request, the program ends
//   through EndProgram(N, EndCause::Signal), and then by the signal itself.
// A continue after a stop tells the event loop that the kernel's last answer is old.
// State: the pipe and the hang-up signal that came.

// Installs the handlers; RunProgram calls it before any terminal goes raw, so that no
// moment of raw mode goes without a restore. Without a pipe (the kernel gave none),
// every signal ends the program as a fault does, and standard error says so once.
void InstallSignals();
// Puts the pipe in the event loop's signal slot; RunProgram calls it after ResetEvents.
void SignalSourceStart();
// Takes in the signals that came and were not yet seen by a wait (EndProgram asks, so
// that a request that came just before the end still says how the program ended).
void SignalsTakePending();
// The first SIGHUP or SIGTERM that came, 0 while none has: the call ends as a hang-up,
// and the sysop console is told which signal it was.
int SignalHangUp();
