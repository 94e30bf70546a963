#pragma once
// The chat transcripts (TRANSCRIPT, a directory): one UTF-8 file per chat, named by
// the chat's date, time and node, its first line naming the chat, then every line as
// it was finished on either side (Backspace applied, the colour keys never in it) with
// the time of day and the side, appended at once so that a hang-up or a kill keeps
// what was said. Off when TOVAK.CFG has no TRANSCRIPT. State: the file's path and each
// side's unfinished line.

#include "records/call_facts.h"

// Whose line a key belongs to: the sysop's pane or the caller's.
enum class ChatSide { Sysop, Caller };

// True when the event begins a transcript (a chat opens and TRANSCRIPT names a directory).
bool TranscriptNeedsNames(CallEvent event, const CallFacts& facts);
// The call record's sink: a chat that begins names the file and writes its first line;
// a chat that ends writes what each side left unfinished.
void TranscriptEvent(CallEvent event, const CallFacts& facts);
// Called by the chat for the keys as the panes take them: a character typed, one taken back, the end
// of a line (Enter, or the wrap at the pane's right edge).
void TranscriptCharacter(ChatSide side, char character);
void TranscriptBackspace(ChatSide side);
void TranscriptLineEnd(ChatSide side);
// Back to the program-start state.
void ResetTranscript();
