// The editor's side of the chat-time table file: read it, or create it all allowed;
// write it back. A write never leaves the file short: the table goes into a new file
// beside it, which then replaces it whole. Holds no state; only the editor calls it.

#include "chattime/chat_time_file.h"

#include <algorithm>
#include <iterator>

#include "config/file_exists.h"
#include "config/record_file.h"
#include "platform/runtime.h"

namespace {

// DOS refuses to create over a read-only file (5), while a rename over it would
// succeed: so the target is opened first, and only a missing file passes unopened.
void CheckTargetWritable(const Text& path) {
  DosFile probe;
  const int error = DosOpen(path.View(), probe);
  if (error == kDosFileNotFound) return;
  CheckIo(error);
  CheckIo(DosClose(probe));
}

// Replaces the file at `path` with the 336 table bytes and nothing else.
void WriteTableFile(const Text& path, const ChatTimeTable& table) {
  CheckTargetWritable(path);
  ReplaceRecordFile(path, table.slots, kChatTimeSize);
}

}  // namespace

void LoadOrCreateTable(ChatTimeTable& table) {
  const Text path = ChatTimeFilePath();
  if (FileExists(path)) {
    ReadRecordFile(path, table.slots, kChatTimeSize);
    return;
  }
  std::fill(std::begin(table.slots), std::end(table.slots), std::uint8_t{1});
  WriteTableFile(path, table);
}

void SaveTable(const ChatTimeTable& table) { WriteTableFile(ChatTimeFilePath(), table); }
