#pragma once
// Inside the POSIX platform: DOS file semantics on a Linux file system. Path names are
// matched without regard to letter case, component by component; a directory is never
// a file; a file without any write bit is read-only for everybody (root too); system
// errors come back as DOS error numbers (dos_path.h). Every system call goes through the
// table of system_calls.h, so that tests can make any of them fail. Also the one test
// whether two descriptors share a file. State: a counter that makes the names of a whole-file
// rewrite's new files unique.

#include <string>
#include <string_view>

// True when descriptors `a` and `b` are both open and on the same file (device and
// inode), or on the same terminal under two names (/dev/tty and the terminal it
// stands for): the terminal and the notices keep off the line with it.
bool SameFile(int a, int b);

// Back to the state at program start (the counter for unique names): RunProgram and
// the platform's tests call it.
void ResetFiles();
