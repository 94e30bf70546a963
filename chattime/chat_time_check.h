#pragma once
// The door's side of the chat-time table: is chat allowed now?

// True when the current half hour allows chat; true as well without a table file.
bool ChatTimeAllowed();
// Back to the program-start state.
void ResetChatTimeCheck();
