#pragma once
// Inside the POSIX platform: the sysop's keys. Reads only the descriptor of the event
// loop's keyboard slot, and only when the loop reports it readable; turns key sequences
// into PC key bytes (a console socket's frames hold PC key bytes already) and queues
// them for the seam's console. State: the decoder and the queue.

#include "platform/posix/core/event_loop.h"

// Empties the key queue and makes the event loop's keyboard slot read into it; `utf8`
// tells how the terminal sends characters, `pcKeys` that the keyboard is a console
// socket whose frames hold PC key bytes. `lost` is called when the keyboard reports an
// end. Called by TerminalStart after it chose the keyboard. A sequence that has begun
// waits kKeyEscapeWaitMs for its rest (a lone ESC is the Esc key then).
void TerminalKeysStart(bool utf8, bool pcKeys, EventHandler lost);
// True when the key queue holds a key byte.
bool TerminalKeyWaiting();
// The next key byte from the queue, -1 when it is empty.
int TerminalTakeKey();
