#include "platform/posix/files/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_name.h"
#include "platform/platform.h"
#include "platform/posix/core/system_calls.h"

namespace {

// In a directory that may be entered but not listed: `name` in small letters, the way
// Unix names are mostly spelt, when an entry of that name is there. A name the door
// read from TOVAK.CFG comes in capitals.
bool FoundInSmallLetters(const std::string& directory, std::string_view name, std::string& found) {
  std::string small(name);
  for (char& c : small) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (small == name) return false;
  struct stat info;
  if (Sys().lstat((directory + small).c_str(), &info) != 0) return false;
  found = small;
  return true;
}

// Looks in `directory` for an entry named `name` ignoring case. Returns 0 (found or
// not: `found` tells), or a DOS error when the directory cannot be listed whole.
int FindIgnoringCase(const std::string& directory, std::string_view name, std::string& found) {
  found.clear();
  DIR* listing = Sys().opendir(directory.empty() ? "." : directory.c_str());
  if (listing == nullptr) {
    const int error = errno;
    if (error == EACCES && FoundInSmallLetters(directory, name, found)) return kDosOk;
    errno = error;
    return error == ENOENT ? kDosPathNotFound : DosErrorFromErrno(error);
  }
  // A listing cut short is no answer: the name may stand in the part not read, and a
  // file made beside it would be a second one.
  errno = 0;
  while (dirent* entry = Sys().readdir(listing)) DosNameChoose(entry->d_name, name, found);
  const int error = errno;
  Sys().closedir(listing);
  if (error != 0) {
    found.clear();
    errno = error;
    return DosErrorFromErrno(error);
  }
  return kDosOk;
}

}  // namespace

int DosErrorFromErrno(int error) {
  switch (error) {
    case 0: return kDosOk;
    case ENOENT: return kDosFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return kDosPathNotFound;
    case EMFILE: case ENFILE: return kDosTooManyFiles;
    case EBADF: return kDosInvalidHandle;
    case ENOMEM: return 8;
    case EXDEV: return 17;
    case EEXIST: return 80;
    case ENOSPC: case EDQUOT: case EFBIG: return kDosDiskWrite;
    default: return kDosAccessDenied;
  }
}

namespace {

int Resolve(std::string_view path, std::string& resolved, bool toCreate) {
  resolved.clear();
  if (!path.empty() && path.front() == '/') resolved = "/";
  std::string found;
  while (!path.empty()) {
    std::size_t cut = path.find('/');
    std::string_view component = path.substr(0, cut);
    path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    if (component.empty()) continue;
    const bool last = path.empty();

    std::string exact = resolved;
    exact.append(component);
    struct stat info;
    if (component == "." || component == ".." || Sys().lstat(exact.c_str(), &info) == 0) {
      resolved = exact;
    } else if (errno == ENOTDIR) {
      return kDosPathNotFound;
    } else if (errno != ENOENT) {
      return DosErrorFromErrno(errno);
    } else {
      int error = FindIgnoringCase(resolved, component, found);
      // A new file's name that is not there as given, in a directory that may be
      // entered but not listed, stays as given.
      if (error == kDosAccessDenied && errno == EACCES && last && toCreate) error = kDosOk;
      if (error != kDosOk) return error;
      if (found.empty() && !last) return kDosPathNotFound;
      resolved.append(found.empty() ? component : std::string_view(found));
    }
    if (!last) resolved.push_back('/');
  }
  return kDosOk;
}

}  // namespace

int ResolveDosPath(std::string_view path, std::string& resolved) { return Resolve(path, resolved, false); }

int ResolveDosPathToCreate(std::string_view path, std::string& resolved) { return Resolve(path, resolved, true); }
