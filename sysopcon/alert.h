#pragma once
// The sysop's alert program, started at each attach without a shell: fork and execvp
// with the caller's name, the page reason, the door's process id and user as its four
// arguments. State: none; the programs that have ended are reaped by AlertReap.

#include <sys/types.h>

#include <string>

// Starts `program` (a path, or a name looked up in PATH) as
// `program CALLER-NAME PAGE-REASON PID USER`, each one argument whatever it holds, with
// its standard streams on /dev/null. Returns an empty text, or why it could not be started.
std::string AlertStart(const std::string& program, const std::string& callerName, const std::string& pageReason,
                       pid_t doorPid, const std::string& doorUser);
// Collects the exit of every alert program that has ended, without waiting.
void AlertReap();
