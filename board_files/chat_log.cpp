#include "board_files/chat_log.h"

#include <cstdint>

#include "doorio/number_text.h"
#include "platform/runtime.h"

namespace {

constexpr char kCtrlZ = 26;
constexpr char kLineFeed = 10;
constexpr char kCarriageReturn = 13;
constexpr int kTailSize = 128;

// "> h:m:s  " + text, cut at 255 like every text of the door.
Text StampedLine(std::string_view text) {
  const DosTime now = GetTime();
  return "> " + NumberToText(static_cast<std::int16_t>(now.hour)) + ":" +
         NumberToText(static_cast<std::int16_t>(now.minute)) + ":" +
         NumberToText(static_cast<std::int16_t>(now.second)) + "  " + Text(text);
}

// `text` with its line ends and Ctrl-Z as blanks: an entry stays one line of the log
// for every tool that reads it by lines, and never ends the text before its end.
Text OnOneLine(const Text& text) {
  Text line;
  for (int i = 0; i < text.Length(); ++i) {
    const char c = text[i];
    line.Append(c == kLineFeed || c == kCarriageReturn || c == kCtrlZ ? ' ' : c);
  }
  return line;
}

// The log's file-exists test: as FileExists, but a link of another user is no log.
bool LogExists(const Text& logFile) {
  DosFile file;
  if (DosOpenNoForeignLink(logFile.View(), file) != kDosOk) return false;
  return DosClose(file) == kDosOk;
}

// The line and its CR LF in one write: nodes appending at once never split a line.
void WriteLine(DosFile file, const Text& line) {
  char bytes[sizeof line.chars + 2];
  const int length = line.Length();
  for (int i = 0; i < length; ++i) bytes[i] = line[i];
  bytes[length] = kCarriageReturn;
  bytes[length + 1] = kLineFeed;
  CheckIo(DosWriteRecord(file, bytes, length + 2));
}

// Opens the log for appending, held against every other node's append until it is
// closed: a Ctrl-Z among its last 128 bytes is cut away first, with the rest of the
// file behind it, so the new line follows the text.
DosFile OpenForAppend(const Text& logFile) {
  DosFile file;
  CheckIo(DosOpenToAppend(logFile.View(), file));
  long size = 0;
  CheckIo(DosFileSize(file, size));
  const long tailStart = size > kTailSize ? size - kTailSize : 0;
  const int tailLength = static_cast<int>(size - tailStart);
  if (tailLength > 0) {
    char tail[kTailSize];
    CheckIo(DosSeek(file, tailStart));
    CheckIo(DosReadRecord(file, tail, tailLength));
    for (int i = 0; i < tailLength; ++i) {
      if (tail[i] == kCtrlZ) {
        CheckIo(DosSeek(file, tailStart + i));
        CheckIo(DosTruncate(file));
        return file;
      }
    }
  }
  CheckIo(DosSeek(file, size));
  return file;
}

}  // namespace

void AppendToLog(const Text& logFile, const Text& entry) {
  const Text oneLine = OnOneLine(entry);
  if (logFile.Empty()) {
    // No file to write: both lines go to the local screen.
    CrtWriteLn(StampedLine("CREAtEd NEW l0GfilE ").View());
    CrtWriteLn(StampedLine(oneLine.View()).View());
    return;
  }
  if (!LogExists(logFile)) {
    // Made only where nothing stands yet: a log that another node made a moment ago
    // is appended to as any log, never emptied.
    DosFile created;
    const int error = DosCreateNew(logFile.View(), created);
    if (error != kDosFileExists) {
      CheckIo(error);
      WriteLine(created, StampedLine("CREAtEd NEW l0GfilE "));
      CheckIo(DosClose(created));
    }
  }
  DosFile file = OpenForAppend(logFile);
  WriteLine(file, StampedLine(oneLine.View()));
  CheckIo(DosClose(file));
}
