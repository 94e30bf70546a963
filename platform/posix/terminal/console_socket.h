#pragma once
// Inside the POSIX platform: a sysop console that listens on a Unix-domain socket
// (DOOR_CONSOLE=unix:PATH). The door connects without waiting, checks the console's
// user (SO_PEERCRED), greets and waits for the console's greeting; then frames
// (console_link) carry the door's local output bytes, the call's events and (to a
// console that speaks that version) the chat's text one way and PC key bytes the
// other. State: the decoder of the console's frames, the version the console chose,
// the keys taken from them and not yet handed on, and where the open frame stands; the
// terminal module owns the descriptor it returns and writes to it. Never touches the
// line.

#include <sys/types.h>

#include <cstdint>

#include <string>
#include <string_view>

// Connects to the console listening at `path` and checks its user (our own, or one
// named in `allowList`, user names separated by commas), greets it and waits a few
// seconds for its greeting. Returns the non-blocking descriptor, or -1 with the reason
// in `why` (nobody listening, refused user, another protocol version).
int ConsoleSocketAttach(std::string_view path, std::string_view allowList, std::string& why);
// True when a peer running as `peer` may be the other end for a process running as
// `own`: the same user, or one whose name `allowList` names.
bool ConsoleSocketUserAllowed(uid_t peer, uid_t own, std::string_view allowList);
// Appends the door's screen bytes to `out`, the output gathered for the console, in
// output frames: the last frame grows while none of it has left (`sent` bytes of `out`
// have). Called by the terminal for every write.
void ConsoleSocketAppendOutput(std::string& out, std::size_t sent, std::string_view bytes);
// True when the console takes the chat's text (it chose a version that has it).
bool ConsoleSocketTellsChat();
// Appends the chat's text of a side to `out` (see ConsoleSocketAppendOutput): code
// page 437 characters, kChatBackspace or kChatLineEnd; empty, a frame of the side alone
// (its pane takes keys now). Nothing when the console does not take it.
void ConsoleSocketAppendChat(std::string& out, std::size_t sent, bool sysop, std::string_view text);
// Appends one event frame (fields apart by kFieldSeparator) to `out`.
void ConsoleSocketAppendEvent(std::string& out, std::string_view payload);
// Up to `room` key bytes from the console's frames, without waiting: the count, or -1
// when the console has ended or sent a frame that breaks the protocol.
int ConsoleSocketReadKeys(int fd, std::uint8_t* keys, int room);
// True when key bytes of whole frames wait for ConsoleSocketReadKeys.
bool ConsoleSocketKeysHeld();
