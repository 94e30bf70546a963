#pragma once
// The split-screen chat between the sysop at the local keyboard and the caller.
// State: ChatEnd.

#include <cstdint>

#include "door/chat_pane.h"

void RunChat();
void HandlePaneKey(ChatPane& pane, std::uint8_t key);
void ScrollPane(ChatPane& pane);
bool ChatEnded();
void ResetChat();
