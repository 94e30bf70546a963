#include "chattime/chat_time_check.h"

#include "chattime/chat_time.h"
#include "board_files/record_file.h"
#include "platform/platform.h"

namespace {

struct State {
  ChatTimeTable table;
  bool read = false;  // the table holds the file's bytes
  int now = 0;        // the offset of the half hour looked at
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
  state.read = true;

  // The day before the time, as two requests: near midnight they may disagree.
  const DosDate date = GetDate();
  const DosTime time = GetTime();
  const int slot = time.minute < 30 ? 2 * time.hour : 2 * time.hour + 1;
  const int block = date.dayOfWeek == kSunday ? kSundayBlock : date.dayOfWeek - 1;
  state.now = SlotOffset(block, slot);
  return state.table.slots[state.now] != 0;
}

bool NextChatSlot(int& day, int& slot) {
  if (!state.read) return false;
  for (int step = 1; step <= kChatTimeSize; ++step) {
    const int offset = (state.now + step) % kChatTimeSize;
    if (state.table.slots[offset] != 0) {
      day = offset / kSlotsPerDay;
      slot = offset % kSlotsPerDay;
      return true;
    }
  }
  return false;
}
