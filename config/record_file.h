#pragma once
// Files that hold one fixed-size record: read it whole, or replace the file whole.

#include "platform/counted_string.h"

// Opens `path`, reads exactly `size` bytes into `record` and closes it; every failure
// is a run-time error.
void ReadRecordFile(const Text& path, void* record, int size);
// Writes `size` bytes to a new file beside `path` and renames it over `path`, so the
// file is never found empty or short. On a failure the new file is removed, the old
// one is left as it was, and the error is a run-time error.
void ReplaceRecordFile(const Text& path, const void* record, int size);
