#pragma once
// The door's file-exists test: the only file operation whose failure is not an error.
// Opens for reading and writing and closes again, swallowing every error. No state.

#include "platform/counted_string.h"

// True when the file can be opened for reading and writing and closed again, and the
// name is not empty. A read-only file and a directory count as missing.
bool FileExists(const Text& fileName);
