/*
 * Wraps the DOS calls for files of one record: the exists test turns failures into false, the
 * other two turn them into run-time errors.
 */
#include "board_files/record_file.h"

#include "platform/runtime.h"

bool RecordFileExists(const Text& path) {
  if (path.Empty()) return false;
  DosFile file;
  if (DosOpen(path.View(), file) != kDosOk) return false;
  bool device = true;
  const bool tested = DosIsDevice(file, device) == kDosOk;
  // DosClose stands first so that the file is closed whatever the device test gave.
  return DosClose(file) == kDosOk && tested && !device;
}

void ReadRecordFile(const Text& path, void* record, int size) {
  DosFile file;
  CheckIo(DosOpen(path.View(), file));
  bool device = false;
  CheckIo(DosIsDevice(file, device));
  if (device) {
    DosClose(file);  // the refusal below is what counts
    RunTimeError(kDosAccessDenied);
  }
  CheckIo(DosReadRecord(file, record, size));
  CheckIo(DosClose(file));
}

void ReplaceRecordFile(const Text& path, const void* record, int size) {
  CheckIo(DosReplaceFile(path.View(), record, size));
}
