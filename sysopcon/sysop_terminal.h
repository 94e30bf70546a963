#pragma once
// The sysop's own terminal (standard input and output): raw mode while the console
// runs and the restore on every way out; the door's bytes rendered as the door's own
// terminal console renders them; the sysop's keys decoded into PC key bytes.

#include <string>
#include <string_view>

// Takes the terminal: raw mode when standard input is one, a renderer and a key decoder
// for the locale's character set.
void SysopTerminalStart();
// Puts the modes back and shows the cursor. Safe to call more than once and from a
// signal handler (system calls only).
void SysopTerminalRestore();
// A fresh renderer for the next door: nothing of the last call's open sequence stays.
void SysopTerminalNewCall();
// Shows the door's local output bytes (code page 437 with ANSI.SYS sequences).
void SysopTerminalShowDoor(const char* bytes, int count);
// Shows one line of the console's own from the cursor on. `text` is UTF-8 (the names
// and paths in it are the system's own): as it is on a UTF-8 terminal, in code page 437
// on another, each control code in it shown as '?'.
void SysopTerminalSay(std::string_view text);
// Shows a line of the console's own (as SysopTerminalSay) on the terminal's last row and
// returns the cursor and colours to where the door left them: for notes during a call.
void SysopTerminalNote(std::string_view text);
// Passes terminal bytes as they are (the bell, a text in the terminal's own encoding).
void SysopTerminalRaw(std::string_view bytes);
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
