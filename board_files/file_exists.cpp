/*
 * Tests a file by opening and closing it; a failed close counts as missing.
 */
#include "board_files/file_exists.h"

#include "platform/platform.h"

bool FileExists(const Text& fileName) {
  if (fileName.Empty()) return false;
  DosFile file;
  if (DosOpen(fileName.View(), file) != kDosOk) return false;
  return DosClose(file) == kDosOk;
}
