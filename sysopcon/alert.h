#pragma once
// The sysop's alert program, started without a shell at each page and each outcome:
// fork and execvp with the event and the call's details as its arguments, the child's
// standard streams on /dev/null and its signals back to their defaults; a pipe that
// the exec closes tells whether the program could be started. At most kAlertsAtOnce
// run at a time; the rest wait in a bounded queue and start, oldest first, as the
// running ones end. State: the program, the running ones, the queue.

#include <sys/types.h>

#include <string>
#include <vector>

// The alert programs running at once, and the runs that may wait for a turn.
constexpr int kAlertsAtOnce = 4;
constexpr int kAlertsQueued = 64;

// Sets the program (empty: none) and forgets any queue.
void AlertStart(const std::string& program);
// Runs, or queues, `PROGRAM ARGS...`, each argument one argument whatever it holds,
// with its standard streams on /dev/null and `env` (NAME=value) added to the console's
// environment. Returns an empty text, or why the run is lost (the program could not be
// started, the queue is full).
std::string AlertRun(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
// Collects the exit of every alert program that has ended, without waiting, and starts
// queued ones in their place; returns why a start failed, or an empty text.
std::string AlertReap();
