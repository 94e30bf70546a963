#pragma once
// The board's drop file EXITINFO.BBS in RaPath: one 2363-byte record, of which the door
// reads BaudRate, UserName and UserHandle and writes WantChat and PageReasonText. An
// update rewrites the record whole (ReplaceRecordFile), so the board never finds it
// empty or short; every other byte is written back as read. State: CallerName and
// CallerHandle.

#include "board_files/door_layout.h"
#include "platform/counted_string.h"

// The caller's name and handle as the chat screen shows them.
using CallerText = CountedString<kCallerTextMax>;

// True when the drop file's name, RaPath + "exitinfo.bbs", fits the 255 characters of
// a DOS text; a longer RA would name no drop file at all. The start-up asks it.
bool DropFileNameFits();
// True for a local call: no drop file, or BaudRate 0.
bool IsLocalCall();
// Sets CallerName and CallerHandle from the drop file ("local" for both without one).
void ReadCallerNames();
// The caller's whole name and handle from the drop file ("local" without one); the
// records keep them whole.
void ReadCallerFullNames(Text& name, Text& handle);
// The names that ReadCallerNames set, for the chat screen.
const CallerText& CallerName();
const CallerText& CallerHandle();
// WantChat := 1 or 0; nothing when the drop file is missing.
void SetWantChat(bool flag);
// PageReasonText := the first 80 characters of `reason`; nothing without a drop file.
void StorePageReason(const Text& reason);
// Back to the program-start state.
void ResetExitInfo();
