#pragma once
// The door's side of the chat-time table: is chat allowed now? Reads TOV_TIME.K7R from
// the program directory and looks up the byte of the current half hour of the week.
// State: the table as read last. Never writes the file.

// True when the current half hour allows chat; true as well without a table file.
bool ChatTimeAllowed();
// The first half hour after the one ChatTimeAllowed looked at that its table allows,
// across the end of the week: true with its day block (0 Monday to 6 Sunday) and slot
// (0 = 00:00 to 47 = 23:30); false without a table or when it allows no half hour.
bool NextChatSlot(int& day, int& slot);
// Back to the program-start state.
void ResetChatTimeCheck();
