#pragma once
// The sysop's own terminal (standard input and output): raw mode while the console
// runs and the restore on every way out; the console's own text in the terminal's
// character set; the sysop's keys decoded into PC key bytes; the console's output,
// which waits for a terminal that takes it slowly without holding up the doors: while
// it waits the console sends the terminal nothing more (the rule of every front, see
// sysopcon/session.h), so that what waits stays one draw, and Ctrl-S or a stalled ssh
// loses nothing. State: the saved modes, the character set, the decoder, the output.

#include <string>
#include <string_view>

// Takes the terminal: raw mode when standard input is one, a renderer and a key decoder
// for the locale's character set. Returns what went wrong for a note (raw mode
// refused), empty when nothing did.
std::string SysopTerminalStart();
// Puts the modes back and shows the cursor. Safe to call more than once and from a
// signal handler (system calls only).
void SysopTerminalRestore();
// True when the terminal takes UTF-8 (the locale says so).
bool SysopTerminalUtf8();
// Appends the console's own UTF-8 text (names and paths in it are the system's own or
// cleaned door text) to `out` as the terminal shows it: as it is on a UTF-8 terminal,
// in code page 437 glyphs on another; each control code in it becomes '?'.
void SysopTerminalOwn(std::string_view text, std::string& out);
// The same for a front whose character set is UTF-8 (`utf8`) or code page 437.
void ConsoleTextOwn(std::string_view text, bool utf8, std::string& out);
// The terminal's rows (25 when it does not say).
int SysopTerminalRows();
// Passes terminal bytes as they are (the bell, a text in the terminal's own encoding):
// written as far as the terminal takes them now, the rest waits.
void SysopTerminalRaw(std::string_view bytes);
// The descriptor to wait on for room, -1 when no output waits.
int SysopTerminalOutputFd();
// After each wait, with whether the output descriptor had room: writes on when it had.
void SysopTerminalFlush(bool room);
// At the end: waits on the console's loop while the terminal takes the rest, giving it
// up after `stallMs` in which it took nothing.
void SysopTerminalDrain(int stallMs);
// The descriptor that the sysop's keys come from, -1 when there is no keyboard.
int SysopTerminalKeyFd();
// Reads what the keyboard has now and appends the PC key bytes it completes to `keys`.
// False when the keyboard has ended.
bool SysopTerminalReadKeys(std::string& keys);
// True while a key sequence has begun: the caller waits up to kKeyEscapeWaitMs for its
// rest, then calls SysopTerminalExpireKeys.
bool SysopTerminalKeyPending();
// Nothing more came: a lone ESC becomes key 27.
void SysopTerminalExpireKeys(std::string& keys);
