/*
 * Loads the editor's week table; without a file it fills the table with 1, which allows every half
 * hour, and writes it at once, so that a later load finds it.
 */
#include "chattime/chat_time_file.h"

#include <algorithm>
#include <iterator>

#include "board_files/record_file.h"
#include "platform/runtime.h"

void LoadOrCreateTable(ChatTimeTable& table) {
  const Text path = ChatTimeFilePath();
  if (RecordFileExists(path)) {
    ReadRecordFile(path, table.slots, kChatTimeSize);
    return;
  }
  std::fill(std::begin(table.slots), std::end(table.slots), std::uint8_t{1});
  ReplaceRecordFile(path, table.slots, kChatTimeSize);
}

// The file then holds the 336 table bytes and nothing else.
void SaveTable(const ChatTimeTable& table) { ReplaceRecordFile(ChatTimeFilePath(), table.slots, kChatTimeSize); }
