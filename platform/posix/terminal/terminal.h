#pragma once
// Inside the POSIX platform: the sysop's terminal. Chooses it (standard input/output, a
// device or a sysop console socket named by DOOR_CONSOLE, or none), keeps it in raw
// mode for the run and restores it on every way out; renders the door's code page 437
// and ANSI output as the PC screen showed it (a console socket gets the door's bytes
// unrendered); turns key sequences into PC key bytes; sounds a Linux virtual console's
// speaker. Never writes to, or reads from, the line's descriptor. Watched through the
// event loop's screen and keyboard slots; output that the terminal does not take waits
// without stopping the door, and a terminal that takes nothing for kScreenStallMs is
// given up (the door goes on without a local screen). State: the descriptors, the
// saved modes, the renderer and the output buffer; the keys' decoder and queue are
// terminal_keys.h's.

#include <cstdint>
#include <string_view>

// A local screen or console socket that takes no byte of waiting output for this long
// is given up.
constexpr int kScreenStallMs = 5000;

// Chooses and prepares the terminal (raw mode); called once by RunProgram. Without
// DOOR_CONSOLE: output to standard output, keys from standard input when it is a
// terminal, neither when it is the line. A DOOR_CONSOLE device that cannot be opened,
// or a DOOR_CONSOLE=unix:PATH console that is not listening or is refused, is reported
// on standard error and the program runs without a local console. `unix:` without a
// path is the console socket's default place (console_link/socket_place.h). A BEL of the
// door's output rings the terminal at most once a second.
void TerminalStart();
// Restores modes, stops the speaker, resets attributes and shows the cursor. Safe to
// call more than once and from a signal handler (system calls only).
void TerminalRestore();
// Renders door bytes into the gathered output.
void TerminalWrite(const char* bytes, int count);
// Puts bytes for the terminal itself (bell, cursor) into the gathered output unrendered.
void TerminalWriteRaw(std::string_view bytes);
// Hands gathered output to the terminal as far as it takes it now; the event loop calls
// it before every wait and at the end, before the line's.
void TerminalFlush();
// The screen reported an end or stalled: from now on there is none. A console
// socket's end takes the keyboard along too.
void TerminalScreenLost();
// Sets the PC speaker of a Linux virtual console to the timer `divisor` (0: off).
// False when the terminal has no speaker of its own.
bool TerminalSpeaker(int divisor);
// The descriptor to wait on for keys, -1 when there is no keyboard.
int TerminalWaitFd();
// The keyboard reported an end (hang-up, error): from now on there is none. A console
// socket's end takes the output along too.
void TerminalKeyboardLost();
// True while a sysop console socket is attached: it takes the call's events.
bool TerminalReports();
// Gathers an event's payload for the attached console socket after the output gathered
// so far, and hands on what the socket takes now.
void TerminalReport(std::string_view payload);
// Gathers a piece of the chat's text for the attached console socket, when it takes it,
// with the output (handed on as output is).
void TerminalChat(bool sysop, std::string_view text);
