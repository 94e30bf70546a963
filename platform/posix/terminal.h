#pragma once
// Inside the POSIX platform: the sysop's terminal. Chooses it (standard input/output, a
// device named by DOOR_CONSOLE, or none), keeps it in raw mode for the run and
// restores it on every way out; renders the door's code page 437 and ANSI output as
// the PC screen showed it; turns key sequences into PC key bytes.

// Opens and prepares the terminal; called once by RunProgram.
void TerminalStart();
// Restores modes, resets attributes and shows the cursor. Safe to call more than once
// and from a signal handler.
void TerminalRestore();
// Hands gathered output to the terminal.
void TerminalFlush();
// The descriptor to wait on for keys, -1 when there is no keyboard.
int TerminalWaitFd();
// Takes what the keyboard has now into the key queue, without waiting.
void TerminalPoll();
