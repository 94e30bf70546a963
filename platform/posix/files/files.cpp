#include "platform/posix/files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/files/dos_path.h"
#include "platform/posix/core/notice.h"
#include "platform/posix/core/system_calls.h"

namespace {

struct State {
  unsigned uniqueCounter = 0;
  std::string refusedDirectory;  // the open directory last named, so it is named once
};
State state;

constexpr int kMaxLinksFollowed = 40;      // as many in a row as the kernel follows
constexpr std::size_t kUniqueLength = 6;   // the letters and digits after "~"
constexpr std::size_t kMaxNameLength = 255;
constexpr long kLockWaitMs = 3000;         // how long an append waits for another's lock
constexpr int kLockPollMs = 5;

bool ReadOnly(const struct stat& info) { return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// The directory part of `name` with its final "/", empty for a bare name.
std::string DirectoryOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

const char* DirectoryOrHere(const std::string& directory) { return directory.empty() ? "." : directory.c_str(); }

// True while `name` still stands for the file open as `fd`.
bool StillNamed(int fd, const std::string& name) {
  struct stat open;
  struct stat named;
  return Sys().fstat(fd, &open) == 0 && Sys().lstat(name.c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// The DOS rules for a file about to be opened or replaced: `exists` tells whether
// there is one; a directory, or a read-only file when `forWriting`, gives 5.
int CheckTarget(const std::string& path, bool forWriting, bool& exists, struct stat& info) {
  exists = false;
  if (Sys().stat(path.c_str(), &info) != 0) return errno == ENOENT ? kDosOk : DosErrorFromErrno(errno);
  exists = true;
  if (S_ISDIR(info.st_mode)) return kDosAccessDenied;
  if (forWriting && ReadOnly(info)) return kDosAccessDenied;
  return kDosOk;
}

// True for a directory that others may fill: writable by everybody, or by its group
// and sticky (/tmp, a shared node directory).
bool SharedDirectory(const struct stat& directory) {
  return (directory.st_mode & S_IWOTH) != 0 || ((directory.st_mode & S_IWGRP) != 0 && (directory.st_mode & S_ISVTX) != 0);
}

// True for a symbolic link at `name` that another user may have put there: one that
// belongs neither to the program's user nor to root and stands in a directory that
// others may fill, or elsewhere belongs to neither those two nor the directory's
// owner. In a shared directory the owner may be the stranger who made it first, so
// the owner's links count for nothing there. `isLink` tells whether a link stands there.
bool ForeignLink(const std::string& name, bool& isLink) {
  struct stat link;
  isLink = Sys().lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  // Root's links are the sysop's: nobody else can make one.
  if (!isLink || link.st_uid == Sys().geteuid() || link.st_uid == 0) return false;
  struct stat directory;
  return Sys().stat(DirectoryOrHere(DirectoryOf(name)), &directory) != 0 || SharedDirectory(directory) ||
         link.st_uid != directory.st_uid;
}

// 5 when the directory that `name` stands in may be written by everybody and has no
// sticky bit: anybody may replace any name there at any moment, so nothing is written
// into it. Said once on standard error, naming the directory.
int CheckDirectory(const std::string& name) {
  const std::string named = DirectoryOf(name);
  const char* directory = DirectoryOrHere(named);
  struct stat info;
  if (Sys().stat(directory, &info) != 0) return kDosOk;  // the open or create says why
  if ((info.st_mode & S_IWOTH) == 0 || (info.st_mode & S_ISVTX) != 0) return kDosOk;
  if (state.refusedDirectory != directory) {
    state.refusedDirectory = directory;
    // Named in full and without its final "/", as a sysop would write it.
    std::string shown = named;
    if (shown.empty() || shown.front() != '/') {
      char here[PATH_MAX];
      if (Sys().getcwd(here, sizeof here) != nullptr) shown = std::string(here) + "/" + shown;
    }
    while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    PlatformNotice("%s: every user may write this directory and it has no sticky bit; nothing is written there",
                   shown.c_str());
  }
  return kDosAccessDenied;
}

// False when the open file `fd`, named `name`, lies in a directory that others may
// fill (writable by everybody, or by its group and sticky, as /tmp or a shared node
// directory) and belongs neither to the program's user, nor to root, nor to the
// directory's owner: a name that another user took first there is none of ours to
// write into (the kernel's protected-regular rule). Elsewhere only those who may write
// the directory anyway made the file, as the board's users of one group do.
bool OwnFile(int fd, const std::string& name) {
  struct stat file;
  if (Sys().fstat(fd, &file) != 0) return false;
  if (file.st_uid == Sys().geteuid() || file.st_uid == 0) return true;
  struct stat directory;
  if (Sys().stat(DirectoryOrHere(DirectoryOf(name)), &directory) != 0) return false;
  return !SharedDirectory(directory) || file.st_uid == directory.st_uid;
}

// Follows the symbolic links that `name` leads through to the file at their end, which
// need not exist, for a write there: no link may be another user's (ForeignLink), and
// neither the directory of a link nor that of the end may be open to all without the
// sticky bit (CheckDirectory). Returns 0, 3 (a loop, or a path on the way that is no
// directory) or 5 (a link of another user, its target untouched, or such a directory).
int FollowLinks(std::string& name) {
  for (int hop = 0; hop <= kMaxLinksFollowed; ++hop) {
    const int refused = CheckDirectory(name);
    if (refused != kDosOk) return refused;
    struct stat info;
    if (Sys().lstat(name.c_str(), &info) != 0) return errno == ENOENT ? kDosOk : DosErrorFromErrno(errno);
    if (!S_ISLNK(info.st_mode)) return kDosOk;
    bool isLink = false;
    if (ForeignLink(name, isLink)) return kDosAccessDenied;
    char target[PATH_MAX];
    const ssize_t length = Sys().readlink(name.c_str(), target, sizeof target);
    if (length < 0) return DosErrorFromErrno(errno);
    if (length == 0 || static_cast<std::size_t>(length) == sizeof target) return kDosPathNotFound;
    const std::string link(target, static_cast<std::size_t>(length));
    name = link.front() == '/' ? link : DirectoryOf(name) + link;
  }
  return kDosPathNotFound;
}

// The mode of a new record file: 0600, or DOOR_RECORD_MODE (octal, at most 0666), the
// umask applied to either.
mode_t RecordMode() {
  const char* setting = std::getenv("DOOR_RECORD_MODE");
  if (setting == nullptr || setting[0] == '\0' || std::strlen(setting) > 4) return 0600;
  mode_t mode = 0;
  for (const char* c = setting; *c != '\0'; ++c) {
    if (*c < '0' || *c > '7') return 0600;
    mode = static_cast<mode_t>(mode * 8 + static_cast<mode_t>(*c - '0'));
  }
  return (mode & ~static_cast<mode_t>(0666)) == 0 ? mode : 0600;
}

// Whether an open follows any symbolic link at the path's end, or only the program
// user's own and those of the directory's owner.
enum class Links { Follow, OwnOnly };

// Opens `path` resolved DOS-style with `flags`; without O_CREAT the file must exist.
int OpenFile(std::string_view path, int flags, Links links, DosFile& file, mode_t mode = 0666) {
  file.handle = -1;
  std::string name;
  int error = (flags & O_CREAT) != 0 ? ResolveDosPathToCreate(path, name) : ResolveDosPath(path, name);
  if (error != kDosOk) return error;
  if (links == Links::OwnOnly && (flags & O_EXCL) != 0) {
    // A create-new never follows a link: whatever stands at the name takes it.
    bool isLink = false;
    if (ForeignLink(name, isLink)) return kDosAccessDenied;
    error = CheckDirectory(name);
    if (error != kDosOk) return error;
  } else if (links == Links::OwnOnly) {
    error = FollowLinks(name);
    if (error != kDosOk) return error;
    // What was no link a moment ago is not followed should one be put there now.
    flags |= O_NOFOLLOW;
  }
  bool exists = false;
  struct stat info;
  error = CheckTarget(name, (flags & O_ACCMODE) != O_RDONLY, exists, info);
  if (error != kDosOk) return error;
  if (!exists && (flags & O_CREAT) == 0) return kDosFileNotFound;
  // A file of another user is not emptied before it is looked at: the cut comes after.
  const bool truncate = links == Links::OwnOnly && (flags & O_TRUNC) != 0;
  // O_NONBLOCK only keeps the open of a FIFO or a terminal from waiting; it is taken
  // back at once, so reads and writes wait as they always did.
  int fd = Sys().open(name.c_str(), (truncate ? flags & ~O_TRUNC : flags) | O_CLOEXEC | O_NONBLOCK, mode);
  if (fd < 0) return errno == ELOOP && links == Links::OwnOnly ? kDosAccessDenied : DosErrorFromErrno(errno);
  // Writing where others may write: only into a file of our own (or of the directory's
  // owner), never into one that another user put there first.
  if (links == Links::OwnOnly && (flags & O_ACCMODE) != O_RDONLY && !OwnFile(fd, name)) {
    Sys().close(fd);
    return kDosAccessDenied;
  }
  if (truncate && Sys().ftruncate(fd, 0) != 0) {
    error = DosErrorFromErrno(errno);
    Sys().close(fd);
    return error;
  }
  const int status = Sys().fcntl(fd, F_GETFL, 0);
  if (status < 0 || Sys().fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    error = DosErrorFromErrno(errno);
    Sys().close(fd);
    return error;
  }
  file.handle = fd;
  return kDosOk;
}

// Takes the write lock on the whole file that every appender takes (an fcntl lock
// of the open file, which the kernel drops at its close and which also holds between
// hosts sharing the file over NFS, where an append alone may land on another's
// bytes). A lock held by another for longer than any append takes is no appender's
// (anybody who may read the file may hold one): the append then goes on without it,
// as it does where the file system has no locks.
void LockForAppend(int fd) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  int command = F_OFD_SETLK;
  struct timespec start = {};
  Sys().clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (Sys().fcntlLock(fd, command, &lock) == 0) return;
    if (errno == EINTR) continue;
    if (errno == EINVAL && command == F_OFD_SETLK) {
      command = F_SETLK;  // a kernel without locks of the open file: the process's
      continue;
    }
    if (errno != EAGAIN && errno != EACCES) return;
    struct timespec now = {};
    Sys().clock_gettime(CLOCK_MONOTONIC, &now);
    const long waitedMs = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (waitedMs >= kLockWaitMs) return;
    Sys().poll(nullptr, 0, kLockPollMs);
  }
}

// Six letters and digits that no other call of this process has used.
std::string UniqueSuffix() {
  struct timespec now = {};
  Sys().clock_gettime(CLOCK_REALTIME, &now);
  unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^
                      (static_cast<unsigned long>(Sys().getpid()) << 16) ^ (++state.uniqueCounter * 2654435761UL);
  std::string suffix;
  for (std::size_t i = 0; i < kUniqueLength; ++i) {
    suffix.push_back("0123456789abcdefghijklmnopqrstuvwxyz"[mix % 36]);
    mix /= 36;
  }
  return suffix;
}

bool IsLeftoverName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kUniqueLength || name.substr(0, prefix.size()) != prefix) return false;
  for (char c : name.substr(prefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

// Removes the new files that rewrites of `prefix` (a name and "~") left in
// `directory` when they were killed before their rename. A rewrite holds a lock on its
// new file while it lives; the kernel drops it when the program dies.
void RemoveLeftovers(const std::string& directory, const std::string& prefix) {
  DIR* listing = Sys().opendir(DirectoryOrHere(directory));
  if (listing == nullptr) return;
  while (dirent* entry = Sys().readdir(listing)) {
    if (!IsLeftoverName(entry->d_name, prefix)) continue;
    const std::string leftover = directory + entry->d_name;
    const int fd = Sys().open(leftover.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) continue;
    struct stat info;
    if (Sys().fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && Sys().flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        StillNamed(fd, leftover)) {
      Sys().unlink(leftover.c_str());
    }
    Sys().close(fd);
  }
  Sys().closedir(listing);
}

// Creates and locks a new file of a unique name that starts with `prefix`, with no
// access for others. Returns 0 or an errno value.
int CreateLockedFile(const std::string& prefix, std::string& created, int& fd) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = prefix + UniqueSuffix();
    fd = Sys().open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    // Another rewrite may have taken it for a leftover before the lock (it holds the
    // lock, or the name is gone): then try anew. Any other failure ends the rewrite,
    // and the file made for it goes again.
    int error = 0;
    struct stat open;
    struct stat named;
    if (Sys().flock(fd, LOCK_EX | LOCK_NB) != 0) {
      error = errno == EWOULDBLOCK ? 0 : errno;
    } else if (Sys().fstat(fd, &open) != 0) {
      error = errno;
    } else if (Sys().lstat(candidate.c_str(), &named) != 0) {
      error = errno == ENOENT ? 0 : errno;
    } else if (open.st_dev == named.st_dev && open.st_ino == named.st_ino) {
      created = candidate;
      return 0;
    }
    if (error != 0) Sys().unlink(candidate.c_str());
    Sys().close(fd);
    fd = -1;
    if (error != 0) return error;
  }
  fd = -1;
  return EEXIST;
}

int WriteAll(int fd, const void* bytes, int count) {
  const char* next = static_cast<const char*>(bytes);
  off_t at = 0;
  while (at < count) {
    const ssize_t n = Sys().pwrite(fd, next + at, static_cast<std::size_t>(count - at), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return DosErrorFromErrno(errno);
    if (n == 0) return kDosDiskWrite;
    at += n;
  }
  return kDosOk;
}

mode_t CurrentUmask() {
  const mode_t mask = Sys().umask(0);
  Sys().umask(mask);
  return mask;
}

// The rewrite through a new file beside `name` and a rename over it. `old` is the file
// it replaces (null when there is none). With an old file, `renamed` stays false, with
// 0 returned, whenever the new file cannot be made whole (the directory cannot take
// one, the disk is full, a call fails) or would lose something of `old` (the owner or
// group cannot be given back, the rename is refused): the caller then rewrites in
// place, which needs no new room. Without one, a failure is the returned error and
// nothing is left at `name`.
int ReplaceThroughRename(const std::string& name, const struct stat* old, const void* bytes, int count,
                         bool& renamed) {
  renamed = false;
  const std::string directory = DirectoryOf(name);
  std::string prefix = name.substr(directory.size());
  if (prefix.size() + 1 + kUniqueLength > kMaxNameLength) prefix.resize(kMaxNameLength - 1 - kUniqueLength);
  prefix = directory + prefix + "~";
  RemoveLeftovers(directory, prefix.substr(directory.size()));

  std::string temp;
  int fd = -1;
  const int createError = CreateLockedFile(prefix, temp, fd);
  if (createError != 0) return old != nullptr ? kDosOk : DosErrorFromErrno(createError);
  int error = WriteAll(fd, bytes, count);
  if (error == kDosOk && Sys().fsync(fd) != 0) error = DosErrorFromErrno(errno);
  bool keepsAll = true;
  if (error == kDosOk && old != nullptr) keepsAll = Sys().fchown(fd, old->st_uid, old->st_gid) == 0;
  // After the owner, which takes set-user-ID and set-group-ID bits away.
  const mode_t mode = old != nullptr ? old->st_mode & 07777 : 0666 & ~CurrentUmask();
  if (error == kDosOk && keepsAll && Sys().fchmod(fd, mode) != 0) error = DosErrorFromErrno(errno);
  if (error == kDosOk && keepsAll && Sys().rename(temp.c_str(), name.c_str()) != 0) {
    if (old == nullptr) error = DosErrorFromErrno(errno);
    keepsAll = false;
  }
  renamed = error == kDosOk && keepsAll;
  if (!renamed) Sys().unlink(temp.c_str());
  Sys().close(fd);
  return old != nullptr ? kDosOk : error;
}

// DosCreateNew's answer where the file system makes no second name for a file.
constexpr int kDosNoLinks = -1;

// Makes `name` (nothing stands there a moment ago) as a new file that is locked for
// appending before anybody else can open it: made under a name of its own beside it,
// locked, and given `name` as a second name, which fails when the name was taken
// meanwhile (80). The file gets 0666 less the umask, as a plain create gives it.
int CreateLinkedIntoPlace(const std::string& name, DosFile& file) {
  const std::string directory = DirectoryOf(name);
  std::string prefix = name.substr(directory.size());
  if (prefix.size() + 1 + kUniqueLength > kMaxNameLength) prefix.resize(kMaxNameLength - 1 - kUniqueLength);
  RemoveLeftovers(directory, prefix + "~");
  prefix = directory + prefix + "~";
  std::string temp;
  int fd = -1;
  const int created = CreateLockedFile(prefix, temp, fd);
  if (created != 0) return DosErrorFromErrno(created);
  int error = kDosOk;
  if (Sys().fchmod(fd, 0666 & ~CurrentUmask()) != 0) {
    error = DosErrorFromErrno(errno);
  } else {
    LockForAppend(fd);
    if (Sys().link(temp.c_str(), name.c_str()) != 0) {
      if (errno == EEXIST) {
        error = kDosFileExists;
      } else if (errno == EPERM || errno == EOPNOTSUPP || errno == EXDEV) {
        error = kDosNoLinks;
      } else {
        error = DosErrorFromErrno(errno);
      }
    }
  }
  Sys().unlink(temp.c_str());
  if (error != kDosOk) {
    Sys().close(fd);
    return error;
  }
  file.handle = fd;
  return kDosOk;
}

// The rewrite in place: one write of all bytes over the file's first ones, so the
// file is never shorter than before, then the cut of what stands behind them.
int ReplaceInPlace(int fd, const struct stat& info, const void* bytes, int count) {
  int error = WriteAll(fd, bytes, count);
  if (error == kDosOk && info.st_size > count && Sys().ftruncate(fd, count) != 0) error = DosErrorFromErrno(errno);
  return error;
}

}  // namespace

void ResetFiles() { state = State{}; }

bool SameFile(int a, int b) {
  struct stat first;
  struct stat second;
  if (a < 0 || b < 0 || Sys().fstat(a, &first) != 0 || Sys().fstat(b, &second) != 0) return false;
  if (first.st_dev == second.st_dev && first.st_ino == second.st_ino) return true;
  // One terminal under two names (/dev/tty and the pseudo-terminal it stands for): the
  // same device underneath.
  if (!S_ISCHR(first.st_mode) || !S_ISCHR(second.st_mode)) return false;
  unsigned int deviceA = 0;
  unsigned int deviceB = 0;
  return Sys().ioctl(a, TIOCGDEV, &deviceA) == 0 && Sys().ioctl(b, TIOCGDEV, &deviceB) == 0 && deviceA == deviceB;
}

int DosOpen(std::string_view path, DosFile& file) { return OpenFile(path, O_RDWR, Links::Follow, file); }

int DosOpenReadOnly(std::string_view path, DosFile& file) { return OpenFile(path, O_RDONLY, Links::Follow, file); }

int DosOpenNoForeignLink(std::string_view path, DosFile& file) {
  return OpenFile(path, O_RDWR, Links::OwnOnly, file);
}

int DosOpenToAppend(std::string_view path, DosFile& file) {
  const int error = OpenFile(path, O_RDWR | O_APPEND, Links::OwnOnly, file);
  if (error == kDosOk) LockForAppend(file.handle);
  return error;
}

int DosCreateNew(std::string_view path, DosFile& file) {
  file.handle = -1;
  std::string name;
  int error = ResolveDosPathToCreate(path, name);
  if (error != kDosOk) return error;
  bool isLink = false;
  if (ForeignLink(name, isLink)) return kDosAccessDenied;
  error = CheckDirectory(name);
  if (error != kDosOk) return error;
  // A link at the name is a name taken, whatever it leads to.
  if (isLink) return kDosFileExists;
  bool exists = false;
  struct stat info;
  error = CheckTarget(name, true, exists, info);
  if (error != kDosOk) return error;
  if (exists) return kDosFileExists;
  error = CreateLinkedIntoPlace(name, file);
  if (error != kDosNoLinks) return error;
  error = OpenFile(path, O_RDWR | O_CREAT | O_EXCL, Links::OwnOnly, file);
  if (error == kDosOk) LockForAppend(file.handle);
  return error;
}

int DosCreateNoForeignLink(std::string_view path, DosFile& file) {
  return OpenFile(path, O_RDWR | O_CREAT | O_TRUNC, Links::OwnOnly, file);
}

int DosReplaceFile(std::string_view path, const void* bytes, int count) {
  std::string name;
  int error = ResolveDosPath(path, name);
  if (error == kDosOk) error = FollowLinks(name);
  if (error != kDosOk) return error;
  bool renamed = false;
  const int fd = Sys().open(name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) {
    if (errno != ENOENT) return DosErrorFromErrno(errno);
    return ReplaceThroughRename(name, nullptr, bytes, count, renamed);
  }
  struct stat info;
  error = Sys().fstat(fd, &info) == 0 ? kDosOk : DosErrorFromErrno(errno);
  if (error == kDosOk && (!S_ISREG(info.st_mode) || ReadOnly(info))) error = kDosAccessDenied;
  // A second name or extended attributes (an access list, a label) would not move over
  // to a new file.
  if (error == kDosOk && info.st_nlink == 1 && Sys().flistxattr(fd, nullptr, 0) <= 0) {
    error = ReplaceThroughRename(name, &info, bytes, count, renamed);
  }
  if (error == kDosOk && !renamed) error = ReplaceInPlace(fd, info, bytes, count);
  Sys().close(fd);
  return error;
}

int DosRead(DosFile file, void* buffer, int count, int& got) {
  got = 0;
  char* bytes = static_cast<char*>(buffer);
  while (got < count) {
    ssize_t n = Sys().read(file.handle, bytes + got, static_cast<std::size_t>(count - got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno);
    }
    if (n == 0) break;
    got += static_cast<int>(n);
  }
  return kDosOk;
}

int DosWrite(DosFile file, const void* buffer, int count, int& written) {
  written = 0;
  const char* bytes = static_cast<const char*>(buffer);
  while (written < count) {
    ssize_t n = Sys().write(file.handle, bytes + written, static_cast<std::size_t>(count - written));
    if (n < 0) {
      if (errno == EINTR) continue;
      // A handle opened for reading only refuses writing, as DOS's did: 5, not 6.
      if (errno == EBADF && Sys().fcntl(file.handle, F_GETFL, 0) >= 0) return kDosAccessDenied;
      // A full disk is a short count, as DOS reported it.
      if (DosErrorFromErrno(errno) == kDosDiskWrite) break;
      return DosErrorFromErrno(errno);
    }
    if (n == 0) break;
    written += static_cast<int>(n);
  }
  return kDosOk;
}

int DosSeek(DosFile file, long position) {
  if (Sys().lseek(file.handle, static_cast<off_t>(position), SEEK_SET) < 0) return DosErrorFromErrno(errno);
  return kDosOk;
}

int DosFileSize(DosFile file, long& size) {
  size = 0;
  struct stat info;
  if (Sys().fstat(file.handle, &info) != 0) return DosErrorFromErrno(errno);
  size = static_cast<long>(info.st_size);
  return kDosOk;
}

int DosTruncate(DosFile file) {
  off_t here = Sys().lseek(file.handle, 0, SEEK_CUR);
  if (here < 0 || Sys().ftruncate(file.handle, here) != 0) return DosErrorFromErrno(errno);
  return kDosOk;
}

int DosIsDevice(DosFile file, bool& device) {
  device = false;
  struct stat info;
  if (Sys().fstat(file.handle, &info) != 0) return DosErrorFromErrno(errno);
  device = !S_ISREG(info.st_mode);
  return kDosOk;
}

int DosClose(DosFile& file) {
  int fd = file.handle;
  file.handle = -1;
  // Linux releases the descriptor even when close reports an error.
  if (Sys().close(fd) != 0 && errno != EINTR) return DosErrorFromErrno(errno);
  return kDosOk;
}

int DosAppend(std::string_view path, const void* bytes, int count) {
  DosFile file;
  int error = OpenFile(path, O_WRONLY | O_APPEND | O_CREAT, Links::OwnOnly, file, RecordMode());
  if (error != kDosOk) return error;
  LockForAppend(file.handle);
  // One write under the lock: the kernel puts it whole at the end, whoever else
  // appends meanwhile, on this host or another.
  ssize_t n;
  do {
    n = Sys().write(file.handle, bytes, static_cast<std::size_t>(count));
  } while (n < 0 && errno == EINTR);
  error = n < 0 ? DosErrorFromErrno(errno) : (n < count ? kDosDiskWrite : kDosOk);
  const int closed = DosClose(file);
  return error != kDosOk ? error : closed;
}

