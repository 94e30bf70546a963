#pragma once
// Inside the POSIX platform: DOS names on a Linux file system: the case-blind path
// lookup and the errno mapping that the file calls share. Reads nothing but directory
// listings, through the table of system_calls.h. Stateless.

#include <string>
#include <string_view>

// The DOS error number for a system error (errno value):
//   ENOENT 2; ENOTDIR, ENAMETOOLONG, ELOOP 3; EMFILE, ENFILE 4; EBADF 6; ENOMEM 8;
//   EXDEV 17 (not the same device); EEXIST 80 (file exists); ENOSPC, EDQUOT, EFBIG 101;
//   everything else (EACCES, EPERM, EROFS, EISDIR, EBUSY, EIO...) 5, access denied.
int DosErrorFromErrno(int error);

// Finds the file that DOS would take for `path`: for each component the entry of that
// exact name, else an entry of its directory whose name matches it ignoring the case
// of a-z (the first in byte order when several do); in a directory that may be
// entered but not listed, the name in small letters when an entry of that name is
// there. A last component that matches nothing stays as given, so a new file gets the
// name as given. Returns 0 with the name in `resolved`, or 3 when a directory on the
// way is missing or is no directory (5 when one cannot be searched).
int ResolveDosPath(std::string_view path, std::string& resolved);
// ResolveDosPath for a file that may be made: a last component not there as given, in
// a directory that may be entered but not listed, stays as given (no error 5), so a
// record still goes in under the name as given.
int ResolveDosPathToCreate(std::string_view path, std::string& resolved);
