// Whole-record files: one read of a fixed-size record, and the replacement of a file
// through a new file beside it and a rename. Owns no state; each call opens and
// closes what it uses.

#include "config/record_file.h"

#include "platform/runtime.h"

void ReadRecordFile(const Text& path, void* record, int size) {
  DosFile file;
  CheckIo(DosOpen(path.View(), file));
  CheckIo(DosReadRecord(file, record, size));
  CheckIo(DosClose(file));
}

void ReplaceRecordFile(const Text& path, const void* record, int size) {
  DosFile file;
  Text tempPath;
  CheckIo(DosCreateBeside(path.View(), file, tempPath));
  int error = DosWriteRecord(file, record, size);
  const int closeError = DosClose(file);
  if (error == kDosOk) error = closeError;
  // The platform matches the existing file's name without regard to case.
  if (error == kDosOk) error = DosRename(tempPath.View(), path.View());
  if (error != kDosOk) {
    DosErase(tempPath.View());  // best effort: the run-time error below is what counts
    RunTimeError(error);
  }
}
