#pragma once
// Files that hold one fixed-size record: the drop file and the chat-time table. Read
// whole, rewritten whole, and only ever a file on disk: a FIFO or another device in
// the record's place is never read from. Owns no state; each call opens and closes
// what it uses.

#include "platform/counted_string.h"

// The record file's exists test: true when `path` is a file on disk that can be
// opened for reading and writing; a missing or read-only file, a directory and a
// device (a FIFO) count as missing. Swallows every error, as FileExists does.
bool RecordFileExists(const Text& path);
// Opens `path`, reads exactly `size` bytes into `record` and closes it; every failure
// is a run-time error, and so is a device in the file's place (5).
void ReadRecordFile(const Text& path, void* record, int size);
// Makes the file at `path` hold exactly the `size` record bytes (DosReplaceFile): it is
// never found empty or short, keeps its owner, group, mode and links, and holds the
// old record or the new one whenever the program ends. A failure is a run-time error.
void ReplaceRecordFile(const Text& path, const void* record, int size);
