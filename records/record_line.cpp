/*
 * Builds one line of text in a fixed buffer and appends it to a file. The Append functions add at
 * the end and drop what goes beyond kRecordLineMax without a report, so a long line ends early.
 * AppendRecordLine writes the finished line and tells the console and the sysop when that fails.
 */
#include "records/record_line.h"

#include <cstdint>

#include "doorio/number_text.h"
#include "platform/platform.h"
#include "terminal/cp437.h"
#include "terminal/utf8.h"

namespace {

void AppendByte(RecordLine& line, char byte) {
  if (line.length < kRecordLineMax) line.bytes[line.length++] = byte;
}

}  // namespace

void AppendAscii(RecordLine& line, std::string_view text) {
  for (char c : text) AppendByte(line, c);
}

void AppendCp437(RecordLine& line, std::string_view text) {
  for (char c : text) {
    char utf8[4];
    const int n = EncodeUtf8(Cp437ToUnicode(static_cast<std::uint8_t>(c)), utf8);
    // A character is written whole or not at all.
    if (line.length + n > kRecordLineMax) return;
    AppendAscii(line, std::string_view(utf8, static_cast<std::size_t>(n)));
  }
}

void AppendNumber(RecordLine& line, long value, int width) {
  if (value < 0) {
    AppendByte(line, '-');
    value = -value;
  }
  // Digits come out lowest first and are written backwards: 7 at width 2 gives one zero, then 7.
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && count < 24);
  for (int i = count; i < width; ++i) AppendByte(line, '0');
  while (count > 0) AppendByte(line, digits[--count]);
}

// IsoSeconds in the page lookup accepts just this 25-character form, so widths and separators must
// stay in step with it.
void AppendIsoTime(RecordLine& line, const DosClock& clock) {
  AppendNumber(line, clock.date.year, 4);
  AppendByte(line, '-');
  AppendNumber(line, clock.date.month, 2);
  AppendByte(line, '-');
  AppendNumber(line, clock.date.day, 2);
  AppendByte(line, 'T');
  AppendNumber(line, clock.time.hour, 2);
  AppendByte(line, ':');
  AppendNumber(line, clock.time.minute, 2);
  AppendByte(line, ':');
  AppendNumber(line, clock.time.second, 2);
  const int offset = clock.utcOffsetMinutes;
  AppendByte(line, offset < 0 ? '-' : '+');
  // Dividing the magnitude keeps signs out of both parts: -90 becomes -01:30.
  const int magnitude = offset < 0 ? -offset : offset;
  AppendNumber(line, magnitude / 60, 2);
  AppendByte(line, ':');
  AppendNumber(line, magnitude % 60, 2);
}

bool AppendRecordLine(std::string_view keyword, std::string_view path, const RecordLine& line, std::string_view what) {
  const int error = DosAppend(path, line.bytes, line.length);
  if (error == kDosOk) return true;
  // The console gets the bare DOS error number; the sysop's notice spells the failure out.
  ConsoleReport("record-lost", path, LongToText(error).View());
  RecordLine notice;
  AppendAscii(notice, keyword);
  AppendAscii(notice, " ");
  AppendCp437(notice, path);
  AppendAscii(notice, ": cannot write it (DOS error ");
  AppendNumber(notice, error);
  AppendAscii(notice, "); ");
  AppendAscii(notice, what);
  SysopNotice(std::string_view(notice.bytes, static_cast<std::size_t>(notice.length)));
  return false;
}
