// The DOS file calls on Linux: names resolved DOS-style (dos_path.cpp), a directory is
// never a file, a file without any write bit is read-only for everybody (root too),
// and every system error comes back as a DOS error number.
// State: a counter that makes the names of DosCreateBeside unique.

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/files.h"

namespace {

struct State {
  unsigned uniqueCounter = 0;
};
State state;

bool ReadOnly(const struct stat& info) { return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// The DOS rules for a file about to be opened or replaced: `exists` tells whether
// there is one; a directory, or a read-only file when `forWriting`, gives 5.
int CheckTarget(const std::string& path, bool forWriting, bool& exists, struct stat& info) {
  exists = false;
  if (stat(path.c_str(), &info) != 0) return errno == ENOENT ? kDosOk : DosErrorFromErrno(errno);
  exists = true;
  if (S_ISDIR(info.st_mode)) return kDosAccessDenied;
  if (forWriting && ReadOnly(info)) return kDosAccessDenied;
  return kDosOk;
}

// Resolves `path` DOS-style into `name`, then applies CheckTarget to what lies there.
int ResolveTarget(std::string_view path, bool forWriting, std::string& name, bool& exists, struct stat& info) {
  const int error = ResolveDosPath(path, name);
  if (error != kDosOk) return error;
  return CheckTarget(name, forWriting, exists, info);
}

// Opens `path` resolved DOS-style with `flags`; without O_CREAT the file must exist.
int OpenFile(std::string_view path, int flags, DosFile& file) {
  file.handle = -1;
  std::string name;
  bool exists = false;
  struct stat info;
  const int error = ResolveTarget(path, (flags & O_ACCMODE) != O_RDONLY, name, exists, info);
  if (error != kDosOk) return error;
  if (!exists && (flags & O_CREAT) == 0) return kDosFileNotFound;
  int fd = open(name.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return DosErrorFromErrno(errno);
  file.handle = fd;
  return kDosOk;
}

// Six letters and digits that no other call of this process has used.
std::string UniqueSuffix() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^
                      (static_cast<unsigned long>(getpid()) << 16) ^ (++state.uniqueCounter * 2654435761UL);
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    suffix.push_back("0123456789abcdefghijklmnopqrstuvwxyz"[mix % 36]);
    mix /= 36;
  }
  return suffix;
}

}  // namespace

void ResetFiles() { state = State{}; }

bool SameFile(int a, int b) {
  struct stat first;
  struct stat second;
  if (a < 0 || b < 0 || fstat(a, &first) != 0 || fstat(b, &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

int DosOpen(std::string_view path, DosFile& file) { return OpenFile(path, O_RDWR, file); }

int DosOpenReadOnly(std::string_view path, DosFile& file) { return OpenFile(path, O_RDONLY, file); }

int DosCreate(std::string_view path, DosFile& file) { return OpenFile(path, O_RDWR | O_CREAT | O_TRUNC, file); }

int DosCreateBeside(std::string_view target, DosFile& file, Text& tempPath) {
  file.handle = -1;
  tempPath = Text();
  std::string name;
  bool exists = false;
  struct stat info;
  int error = ResolveTarget(target, true, name, exists, info);
  if (error != kDosOk) return error;

  std::size_t slash = name.rfind('/');
  std::string directory = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  // The name must fit a DOS text, or the rename that follows would miss it.
  const std::size_t room = static_cast<std::size_t>(Text::Capacity()) - 7;
  if (directory.size() >= room) return kDosPathNotFound;
  if (directory.size() + base.size() > room) base.resize(room - directory.size());

  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = directory + base + "~" + UniqueSuffix();
    int fd = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return DosErrorFromErrno(errno);
    }
    if (exists && fchmod(fd, info.st_mode & 0777) != 0) {
      error = DosErrorFromErrno(errno);
      close(fd);
      unlink(candidate.c_str());
      return error;
    }
    file.handle = fd;
    tempPath = Text(candidate);
    return kDosOk;
  }
  return kDosAccessDenied;
}

int DosRead(DosFile file, void* buffer, int count, int& got) {
  got = 0;
  char* bytes = static_cast<char*>(buffer);
  while (got < count) {
    ssize_t n = read(file.handle, bytes + got, static_cast<std::size_t>(count - got));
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
    ssize_t n = write(file.handle, bytes + written, static_cast<std::size_t>(count - written));
    if (n < 0) {
      if (errno == EINTR) continue;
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
  if (lseek(file.handle, static_cast<off_t>(position), SEEK_SET) < 0) return DosErrorFromErrno(errno);
  return kDosOk;
}

int DosFileSize(DosFile file, long& size) {
  size = 0;
  struct stat info;
  if (fstat(file.handle, &info) != 0) return DosErrorFromErrno(errno);
  size = static_cast<long>(info.st_size);
  return kDosOk;
}

int DosTruncate(DosFile file) {
  off_t here = lseek(file.handle, 0, SEEK_CUR);
  if (here < 0 || ftruncate(file.handle, here) != 0) return DosErrorFromErrno(errno);
  return kDosOk;
}

int DosClose(DosFile& file) {
  int fd = file.handle;
  file.handle = -1;
  // Linux releases the descriptor even when close reports an error.
  if (close(fd) != 0 && errno != EINTR) return DosErrorFromErrno(errno);
  return kDosOk;
}

int DosAppend(std::string_view path, const void* bytes, int count) {
  DosFile file;
  int error = OpenFile(path, O_WRONLY | O_APPEND | O_CREAT, file);
  if (error != kDosOk) return error;
  // One write: the kernel puts it whole at the end, whoever else appends meanwhile.
  ssize_t n;
  do {
    n = write(file.handle, bytes, static_cast<std::size_t>(count));
  } while (n < 0 && errno == EINTR);
  error = n < 0 ? DosErrorFromErrno(errno) : (n < count ? kDosDiskWrite : kDosOk);
  const int closed = DosClose(file);
  return error != kDosOk ? error : closed;
}

int DosRename(std::string_view from, std::string_view to) {
  std::string source;
  std::string target;
  int error = ResolveDosPath(from, source);
  if (error == kDosOk) error = ResolveDosPath(to, target);
  if (error != kDosOk) return error;
  struct stat sourceInfo;
  if (lstat(source.c_str(), &sourceInfo) != 0) return DosErrorFromErrno(errno);
  if (S_ISDIR(sourceInfo.st_mode)) return kDosAccessDenied;
  struct stat targetInfo;
  if (stat(target.c_str(), &targetInfo) == 0) {
    bool same = targetInfo.st_dev == sourceInfo.st_dev && targetInfo.st_ino == sourceInfo.st_ino;
    // DOS could not replace a directory or a read-only file.
    if (!same && (S_ISDIR(targetInfo.st_mode) || ReadOnly(targetInfo))) return kDosAccessDenied;
  }
  if (rename(source.c_str(), target.c_str()) != 0) return DosErrorFromErrno(errno);
  return kDosOk;
}

int DosErase(std::string_view path) {
  std::string name;
  int error = ResolveDosPath(path, name);
  if (error != kDosOk) return error;
  // lstat: a link whose target is gone is still there to erase.
  struct stat info;
  if (lstat(name.c_str(), &info) != 0) return DosErrorFromErrno(errno);
  bool exists = false;
  error = CheckTarget(name, true, exists, info);
  if (error != kDosOk) return error;
  if (unlink(name.c_str()) != 0) return DosErrorFromErrno(errno);
  return kDosOk;
}
