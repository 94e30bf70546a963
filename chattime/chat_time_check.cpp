// The door's side of the chat-time table: reads TOV_TIME.K7R from the program
// directory and looks up the byte of the current half hour of the week.
// State: the table as read last. Never writes the file.

#include "chattime/chat_time_check.h"

#include "chattime/chat_time.h"
#include "config/record_file.h"
#include "platform/platform.h"

namespace {

struct State {
  ChatTimeTable table;
};
State state;

constexpr int kSunday = 0;
constexpr int kSundayBlock = 6;  // the table's week starts on Monday

}  // namespace

void ResetChatTimeCheck() { state = State{}; }

bool ChatTimeAllowed() {
  const Text path = ChatTimeFilePath();
  if (!RecordFileExists(path)) return true;

  ReadRecordFile(path, state.table.slots, kChatTimeSize);

  // The day before the time, as two requests: near midnight they may disagree.
  const DosDate date = GetDate();
  const DosTime time = GetTime();
  const int slot = time.minute < 30 ? 2 * time.hour : 2 * time.hour + 1;
  const int block = date.dayOfWeek == kSunday ? kSundayBlock : date.dayOfWeek - 1;
  return state.table.slots[SlotOffset(block, slot)] != 0;
}
