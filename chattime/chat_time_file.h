#pragma once
// The editor's side of the chat-time table: load it, or create it all allowed; save it.
// A save never leaves the file short (ReplaceRecordFile). Holds no state; only the
// editor calls it.

#include "chattime/chat_time.h"

// Fills `table` from the file, or creates the file with every slot allowed.
void LoadOrCreateTable(ChatTimeTable& table);
// Writes `table` to the file, replacing it whole.
void SaveTable(const ChatTimeTable& table);
