#pragma once
// One line of the door's UTF-8 records (the page record, the chat transcripts): ASCII,
// code page 437 text turned into UTF-8, numbers and ISO 8601 times, built in a fixed
// buffer and written with one append, a failure said to the sysop. Owns no state.

#include <string_view>

#include "platform/platform.h"

// The longest record line; what does not fit is dropped.
constexpr int kRecordLineMax = 2048;

// A line being built: `length` bytes of `bytes` hold it.
struct RecordLine {
  char bytes[kRecordLineMax];
  int length = 0;
};

// Plain ASCII as it is; what does not fit is dropped.
void AppendAscii(RecordLine& line, std::string_view text);
// Code page 437 text as UTF-8, each byte as the glyph the PC screen shows for it, so
// that no control character (a tab, a line end) ever reaches the record.
void AppendCp437(RecordLine& line, std::string_view text);
// `value` in decimal, with leading zeros up to `width` digits.
void AppendNumber(RecordLine& line, long value, int width = 0);
// "2026-12-21T18:05:09+01:00": ISO 8601, local time with its offset from UTC.
void AppendIsoTime(RecordLine& line, const DosClock& clock);
// Appends the line to `path` in one write; false when it could not be written, which
// is then said once to the sysop: on a sysop console ("record-lost", the path, the DOS
// error) and on standard error, as "KEYWORD path: cannot write it (DOS error N); what".
// The records are optional: a record that cannot be written never ends the call.
bool AppendRecordLine(std::string_view keyword, std::string_view path, const RecordLine& line, std::string_view what);
