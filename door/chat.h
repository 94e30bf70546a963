#pragma once
// The split-screen chat between the sysop at the local keyboard and the caller: the
// sysop's keys go into SysopPane, the caller's characters into UserPane, each drawn on
// both screens through routed door output. State: ChatEnd. Reads the local keyboard
// and the line directly, never through DoorReadKey.

#include <cstdint>

#include "door/chat_pane.h"

// The chat, called by the paging and by the direct chat of the door's flow: draws the
// split screen and takes both sides' keys until the sysop's ESC ends it.
void RunChat();
// Acts on one key typed into `pane`: Enter, Backspace, ESC (the chat's end), the two
// colour keys, and every other key as a character written and kept.
void HandlePaneKey(ChatPane& pane, std::uint8_t key);
// Scrolls `pane`: its last two rows move to its top, the rest is blanked.
void ScrollPane(ChatPane& pane);
// Back to the program-start state (no chat ended).
void ResetChat();
