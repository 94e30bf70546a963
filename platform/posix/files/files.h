#pragma once
// Inside the POSIX platform: DOS file semantics on a Linux file system. Path names are
// matched without regard to letter case, component by component; a directory is never
// a file; a file without any write bit is read-only for everybody (root too); system
// errors come back as DOS error numbers. Every system call goes through the table of
// system_calls.h, so that tests can make any of them fail. Also the one test whether
// two descriptors share a file. State: a counter that makes the names of a whole-file
// rewrite's new files unique.

#include <string>
#include <string_view>

// The DOS error number for a system error (errno value):
//   ENOENT 2; ENOTDIR, ENAMETOOLONG, ELOOP 3; EMFILE, ENFILE 4; EBADF 6; ENOMEM 8;
//   EXDEV 17 (not the same device); EEXIST 80 (file exists); ENOSPC, EDQUOT, EFBIG 101;
//   everything else (EACCES, EPERM, EROFS, EISDIR, EBUSY, EIO...) 5, access denied.
int DosErrorFromErrno(int error);

// Finds the file that DOS would take for `path`: for each component the entry of that
// exact name, else an entry of its directory whose name matches it ignoring the case
// of a-z (the first in byte order when several do). A last component that matches
// nothing stays as given, so a new file gets the name as given. Returns 0 with the
// name in `resolved`, or 3 when a directory on the way is missing or is no directory
// (5 when one cannot be searched).
int ResolveDosPath(std::string_view path, std::string& resolved);

// True when descriptors `a` and `b` are both open and on the same file (device and
// inode): the terminal and the notices keep off the line with it.
bool SameFile(int a, int b);

// Back to the state at program start (the counter for unique names): RunProgram and
// the platform's tests call it.
void ResetFiles();
