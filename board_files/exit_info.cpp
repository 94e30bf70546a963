/*
 * Reads and patches single fields of the board's drop-file record. Each call that touches the file
 * builds its name from the RA path, tests that the file exists and loads the whole record into a
 * local buffer; a change then alters a few bytes there and hands the whole buffer back to replace
 * the file. Only the two shortened names outlive a call: ReadCallerNames sets them, so it has to
 * run before the chat screen asks for them.
 */
#include "board_files/exit_info.h"

#include <cstdint>
#include <string_view>

#include "board_files/bbs_paths.h"
#include "board_files/record_file.h"

namespace {

struct State {
  CallerText callerName;
  CallerText callerHandle;
};
State state;

using Record = std::uint8_t[kExitInfoSize];

Text DropFileName(const Text& raPath) { return raPath + kExitInfoName; }

void ReadRecord(const Text& name, Record& record) { ReadRecordFile(name, record, kExitInfoSize); }

// The counted string at `offset`.
Text NameAt(const Record& record, int offset) {
  Text name;
  const int length = record[offset];
  // Even a length byte of 255 stays inside the record: from offset 507 the last byte read is 762
  // of 2363.
  for (int i = 0; i < length && i < Text::Capacity(); ++i) {
    name.Append(static_cast<char>(record[offset + 1 + i]));
  }
  return name;
}

void ReplaceRecord(const Text& name, const Record& record) {
  ReplaceRecordFile(name, record, kExitInfoSize);
}

}  // namespace

void ResetExitInfo() { state = State{}; }

const CallerText& CallerName() { return state.callerName; }
const CallerText& CallerHandle() { return state.callerHandle; }

bool DropFileNameFits() {
  // The name has 12 characters, so an RA path of up to 243 fits.
  return RaPathOrEmpty().Length() + static_cast<int>(std::string_view(kExitInfoName).size()) <= Text::Capacity();
}

bool IsLocalCall() {
  const Text name = DropFileName(GetRaPath());
  if (!RecordFileExists(name)) return true;
  Record record;
  ReadRecord(name, record);
  // Both bytes count: 19200 is stored as 00 4B, with a low byte of zero.
  return record[kBaudRateOffset] == 0 && record[kBaudRateOffset + 1] == 0;
}

void ReadCallerNames() {
  Text name;
  Text handle;
  ReadCallerFullNames(name, handle);
  state.callerName = name;  // cut at the chat screen's 20 characters
  state.callerHandle = handle;
}

void ReadCallerFullNames(Text& name, Text& handle) {
  const Text file = DropFileName(RaPathOrEmpty());
  if (!RecordFileExists(file)) {
    name = "local";
    handle = "local";
    return;
  }
  Record record;
  ReadRecord(file, record);
  name = NameAt(record, kUserNameOffset);
  handle = NameAt(record, kUserHandleOffset);
}

void SetWantChat(bool flag) {
  const Text name = DropFileName(GetRaPath());
  if (!RecordFileExists(name)) return;
  Record record;
  ReadRecord(name, record);
  record[kWantChatOffset] = flag ? 1 : 0;
  ReplaceRecord(name, record);
}

void StorePageReason(const Text& reason) {
  const Text name = DropFileName(GetRaPath());
  if (!RecordFileExists(name)) return;
  Record record;
  ReadRecord(name, record);
  // Only the length byte and the characters are set; the bytes behind them stay.
  const int count = reason.Length() < kPageReasonRoom ? reason.Length() : kPageReasonRoom;
  // At most 80, so it fits the byte.
  record[kPageReasonOffset] = static_cast<std::uint8_t>(count);
  for (int i = 0; i < count; ++i) record[kPageReasonOffset + 1 + i] = reason[i];
  ReplaceRecord(name, record);
}
