#pragma once
// The board's drop file EXITINFO.BBS: one 2363-byte record, of which the door reads
// BaudRate, UserName and UserHandle and writes WantChat and PageReasonText. Every
// other byte is written back as read. State: CallerName and CallerHandle.

#include "platform/counted_string.h"

constexpr int kExitInfoSize = 2363;
constexpr int kBaudRateOffset = 0;
constexpr int kUserNameOffset = 241;
constexpr int kUserHandleOffset = 507;
constexpr int kWantChatOffset = 1317;
constexpr int kPageReasonOffset = 2182;
constexpr int kPageReasonMax = 80;

using CallerText = CountedString<20>;

// True for a local call: no drop file, or BaudRate 0.
bool IsLocalCall();
// Sets CallerName and CallerHandle from the drop file ("local" for both without one).
void ReadCallerNames();
// The caller's whole name and handle from the drop file ("local" without one); the
// records keep them whole.
void ReadCallerFullNames(Text& name, Text& handle);
const CallerText& CallerName();
const CallerText& CallerHandle();
// WantChat := 1 or 0; nothing when the drop file is missing.
void SetWantChat(bool flag);
// PageReasonText := the first 80 characters of `reason`; nothing without a drop file.
void StorePageReason(const Text& reason);
// Back to the program-start state.
void ResetExitInfo();
