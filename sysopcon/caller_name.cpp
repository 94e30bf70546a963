// The caller's name from the door's board directory. /proc/PID must still belong to
// the door's user (an ended door's process id may be taken by another); the drop file
// is the entry "exitinfo.bbs" of RA's directory, matched as the door matches it (as
// written, else ignoring case), opened without following a link. Holds no state.

#include "sysopcon/caller_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

#include "config/exit_info_layout.h"
#include "platform/dos_name.h"
#include "terminal/cp437.h"
#include "terminal/utf8.h"

namespace {

constexpr std::size_t kEnvironMax = 64 * 1024;
constexpr std::string_view kDropFileName = kExitInfoName;

// Closes the descriptor at the end of the scope.
struct Fd {
  int fd;
  explicit Fd(int opened) : fd(opened) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Up to kEnvironMax bytes of the door's start-up environment; false when the process
// is gone, belongs to another user now, or the kernel refuses it.
bool ReadDoorEnvironment(pid_t pid, uid_t uid, std::string& env) {
  const Fd process(open(("/proc/" + std::to_string(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (process.fd < 0) return false;
  struct stat info;
  if (fstat(process.fd, &info) != 0 || info.st_uid != uid) return false;
  const Fd file(openat(process.fd, "environ", O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return false;
  env.assign(kEnvironMax, '\0');
  std::size_t have = 0;
  while (have < kEnvironMax) {
    const ssize_t got = read(file.fd, env.data() + have, kEnvironMax - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  env.resize(have);
  return true;
}

// The first RA=... among the whole entries (an entry cut by the cap does not count).
bool FindRa(std::string_view env, std::string& ra) {
  while (true) {
    const std::size_t end = env.find('\0');
    if (end == std::string_view::npos) return false;
    const std::string_view entry = env.substr(0, end);
    if (entry.substr(0, 3) == "RA=") {
      ra.assign(entry.substr(3));
      return true;
    }
    env.remove_prefix(end + 1);
  }
}

enum class Found { Yes, None, Unreadable };

// The drop file's entry in the directory `dir`: as written first, else the first of the
// names that match ignoring case, in byte order, as the door takes it.
Found FindDropFile(int dir, std::string& name) {
  struct stat info;
  if (fstatat(dir, kDropFileName.data(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    name.assign(kDropFileName);
    return Found::Yes;
  }
  if (errno != ENOENT) return Found::Unreadable;
  const int listingFd = dup(dir);
  if (listingFd < 0) return Found::Unreadable;
  DIR* listing = fdopendir(listingFd);
  if (listing == nullptr) {
    close(listingFd);
    return Found::Unreadable;
  }
  name.clear();
  while (const dirent* entry = readdir(listing)) DosNameChoose(entry->d_name, kDropFileName, name);
  closedir(listing);
  return name.empty() ? Found::None : Found::Yes;
}

// UserName of the drop file `name` in `dir`, code page 437 turned into UTF-8.
std::string DropFileUserName(int dir, const std::string& name) {
  // Non-blocking, so that a FIFO in the drop file's place cannot hold the console.
  const Fd file(openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.fd < 0) return std::string();
  struct stat info;
  if (fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < kExitInfoSize) return std::string();
  std::uint8_t field[1 + kNameRoom];
  if (pread(file.fd, field, sizeof field, kUserNameOffset) != static_cast<ssize_t>(sizeof field)) {
    return std::string();
  }
  const int length = field[0] < kNameRoom ? field[0] : kNameRoom;
  std::string utf8;
  char encoded[4];
  for (int i = 0; i < length; ++i) {
    utf8.append(encoded, static_cast<std::size_t>(EncodeUtf8(Cp437ToUnicode(field[1 + i]), encoded)));
  }
  return utf8;
}

}  // namespace

std::string DoorCallerName(pid_t doorPid, uid_t doorUid) {
  std::string env;
  std::string ra;
  if (!ReadDoorEnvironment(doorPid, doorUid, env) || !FindRa(env, ra)) return std::string();
  // A relative RA is the door's working directory's business; the console does not guess it.
  if (ra.empty() || ra.front() != '/') return std::string();
  const Fd dir(open(ra.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0) return std::string();
  std::string name;
  switch (FindDropFile(dir.fd, name)) {
    case Found::None: return "local";
    case Found::Unreadable: return std::string();
    case Found::Yes: break;
  }
  return DropFileUserName(dir.fd, name);
}
