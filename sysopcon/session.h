#pragma once
// The console's run: idle until a door attaches, then that door's local console until
// its call ends, and idle again; other doors are refused meanwhile. Ends when the
// sysop quits while idle (q or Ctrl-C) or a signal comes.

#include <sys/types.h>

#include <string>
#include <vector>

struct ConsoleSetup {
  int listenFd = -1;
  std::string socketPath;      // shown to the sysop
  std::vector<uid_t> allowed;  // users besides our own whose doors may attach
  std::string alert;           // program started at each attach; empty: none
};

// Signal handlers that put the terminal back and remove the socket before the console
// ends by the signal; SIGPIPE ignored. Called before the socket is made.
void InstallConsoleSignals();
// Runs the console on the sysop's terminal until the sysop quits; returns exit code 0.
int RunConsole(const ConsoleSetup& setup);
