#include "sysopcon/listener.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "console_link/peer_check.h"
#include "sysopcon/doors.h"
#include "sysopcon/system_calls.h"

namespace {

struct State {
  char path[sizeof(sockaddr_un{}.sun_path)] = {};
  dev_t device = 0;
  ino_t inode = 0;
  bool made = false;
  char lockPath[sizeof(sockaddr_un{}.sun_path) + 5] = {};
  int lockFd = -1;
  dev_t lockDevice = 0;
  ino_t lockInode = 0;
  // The name of the last peer's user: a flood of connections asks the user database once.
  uid_t namedUid = 0;
  std::string namedUser;
};
State state;

// Connections that wait for their accept: room for every door the console keeps and as
// many again from others (a flood of strangers among them).
constexpr int kListenBacklog = 2 * kDoorsMax;

std::string Reason(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string Directory(const std::string& path) {
  const std::size_t cut = path.rfind('/');
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

// Nobody but us (and root) may replace what lies in the socket's directory.
bool DirectorySafe(const std::string& directory, std::string& error) {
  struct stat info;
  if (stat(directory.c_str(), &info) != 0) {
    error = Reason(directory);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    error = directory + ": kein Verzeichnis";
    return false;
  }
  if (info.st_uid != getuid() && info.st_uid != 0) {
    error = directory + ": geh\xc3\xb6rt einem anderen Benutzer";
    return false;
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
    error = directory + ": auch f\xc3\xbcr andere beschreibbar";
    return false;
  }
  return true;
}

// One console per socket: an flock on PATH.lock, held for the whole run, so that a
// console that starts while another listens never reaches that one as a door.
bool TakeLock(const std::string& path, std::string& error) {
  const std::string lockPath = path + ".lock";
  while (true) {
    const int fd = ConsoleSys().open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      error = Reason(lockPath);
      return false;
    }
    struct stat opened;
    if (ConsoleSys().fstat(fd, &opened) != 0) {
      error = Reason(lockPath);
      ConsoleSys().close(fd);
      return false;
    }
    if (!S_ISREG(opened.st_mode) || opened.st_uid != getuid()) {
      ConsoleSys().close(fd);
      error = lockPath + ": besteht schon und ist keine Sperrdatei dieser Konsole";
      return false;
    }
    if (ConsoleSys().flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const bool taken = errno == EWOULDBLOCK;
      error = taken ? path + ": dort wartet schon eine Konsole" : Reason(lockPath);
      ConsoleSys().close(fd);
      return false;
    }
    // The console before us may have removed the file between our open and our lock.
    struct stat named;
    if (ConsoleSys().lstat(lockPath.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
      state.lockFd = fd;
      state.lockDevice = opened.st_dev;
      state.lockInode = opened.st_ino;
      std::memcpy(state.lockPath, lockPath.data(), lockPath.size());
      return true;
    }
    ConsoleSys().close(fd);
  }
}

// With the lock ours, a socket of ours at the path is one that a dead console left.
bool ClearOldSocket(const std::string& path, std::string& error) {
  struct stat info;
  if (ConsoleSys().lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return true;
    error = Reason(path);
    return false;
  }
  if (!S_ISSOCK(info.st_mode) || info.st_uid != getuid()) {
    error = path + ": besteht schon und ist kein Socket dieser Konsole";
    return false;
  }
  if (ConsoleSys().unlink(path.c_str()) != 0) {
    error = Reason(path);
    return false;
  }
  return true;
}

// Removes `name` while it is still the file of `device` and `inode`.
void RemoveIfSame(const char* name, dev_t device, ino_t inode) {
  struct stat info;
  if (ConsoleSys().lstat(name, &info) == 0 && info.st_dev == device && info.st_ino == inode) ConsoleSys().unlink(name);
}

// Lets the users of `allowed` (and nobody else besides us) connect to the socket file
// at `path`: a POSIX access list of user entries, with nothing for the group and the
// others. False, with errno set, when the file system keeps no access lists.
bool GrantTo(const std::string& path, const std::vector<uid_t>& allowed) {
  // The kernel's form of an access list: a version, then (tag, permissions, id) entries
  // sorted by tag and id.
  constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
  constexpr std::uint16_t kReadWrite = 6;
  constexpr std::uint32_t kNoId = 0xFFFFFFFF;
  std::vector<uid_t> users;
  for (uid_t uid : allowed) {
    if (uid != getuid()) users.push_back(uid);
  }
  std::sort(users.begin(), users.end());
  users.erase(std::unique(users.begin(), users.end()), users.end());
  std::vector<unsigned char> list;
  auto put = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) list.push_back(static_cast<unsigned char>(value >> (8 * i)));
  };
  auto entry = [&](std::uint16_t tag, std::uint16_t permissions, std::uint32_t id) {
    put(tag, 2);
    put(permissions, 2);
    put(id, 4);
  };
  put(2, 4);
  entry(kUserObj, kReadWrite, kNoId);
  for (uid_t uid : users) entry(kUser, kReadWrite, uid);
  entry(kGroupObj, 0, kNoId);
  entry(kMask, kReadWrite, kNoId);
  entry(kOther, 0, kNoId);
  return ConsoleSys().setxattr(path.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) == 0;
}

// The socket file's rights: ours alone, or also those of the allowed users, by an access
// list where the file system keeps them (nobody else can even connect), else by mode
// 0666 (the peer check is then the only gate).
bool SetRights(const std::string& path, const std::vector<uid_t>& allowed) {
  if (ConsoleSys().chmod(path.c_str(), 0600) != 0) return false;
  if (allowed.empty() || GrantTo(path, allowed)) return true;
  if (errno != EOPNOTSUPP && errno != ENOTSUP) return false;
  return ConsoleSys().chmod(path.c_str(), 0666) == 0;
}

int BindAndListen(const std::string& path, const std::vector<uid_t>& allowed, std::string& error) {
  const int fd = ConsoleSys().socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = Reason("socket");
    return -1;
  }
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  // The file is born owner-only: no moment in which another user could connect.
  const mode_t oldMask = umask(0177);
  const int bound = ConsoleSys().bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
  const int bindError = errno;
  umask(oldMask);
  if (bound != 0) {
    errno = bindError;
    error = Reason(path);
    ConsoleSys().close(fd);
    return -1;
  }
  struct stat info;
  if (ConsoleSys().lstat(path.c_str(), &info) != 0) {
    error = Reason(path);
    ConsoleSys().unlink(path.c_str());
    ConsoleSys().close(fd);
    return -1;
  }
  // From here on ListenerRemove knows the file, also in a signal handler.
  state.device = info.st_dev;
  state.inode = info.st_ino;
  state.made = true;
  if (!SetRights(path, allowed) || ConsoleSys().listen(fd, kListenBacklog) != 0) {
    error = Reason(path);
    ConsoleSys().close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int ListenerOpen(const std::string& path, const std::vector<uid_t>& allowed, std::string& error) {
  state = State{};
  if (path.empty() || path.size() >= sizeof state.path) {
    error = "Socket-Pfad leer oder zu lang: " + path;
    return -1;
  }
  std::memcpy(state.path, path.data(), path.size());
  int fd = -1;
  if (DirectorySafe(Directory(path), error) && TakeLock(path, error) && ClearOldSocket(path, error)) {
    fd = BindAndListen(path, allowed, error);
  }
  if (fd < 0) ListenerRemove();
  return fd;
}

void ListenerRemove() {
  if (state.made) RemoveIfSame(state.path, state.device, state.inode);
  state.made = false;
  // The lock goes last and only while it is still held: no other console has begun.
  if (state.lockFd >= 0) {
    RemoveIfSame(state.lockPath, state.lockDevice, state.lockInode);
    ConsoleSys().close(state.lockFd);
  }
  state.lockFd = -1;
}

int ListenerAccept(int listenFd, Peer& peer, int& error) {
  error = 0;
  const int fd = ConsoleSys().accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) {
    // None waiting, or one that left again, is no failure.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) error = errno;
    return -1;
  }
  if (!PeerOfSocket(fd, peer.pid, peer.uid, ConsoleSys().getsockopt)) {
    ConsoleSys().close(fd);
    return -1;
  }
  if (state.namedUser.empty() || state.namedUid != peer.uid) {
    state.namedUid = peer.uid;
    state.namedUser = UserLabel(peer.uid);
  }
  peer.user = state.namedUser;
  return fd;
}

bool ListenerMakeDirectory(const std::string& directory, bool othersMayPass, std::string& error) {
  const bool made = ConsoleSys().mkdir(directory.c_str(), 0700) == 0;
  if (!made && errno != EEXIST) {
    error = Reason(directory);
    return false;
  }
  struct stat info;
  if (ConsoleSys().lstat(directory.c_str(), &info) != 0) {
    error = Reason(directory);
    return false;
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    error = directory + ": besteht schon und ist kein eigenes Verzeichnis dieser Konsole";
    return false;
  }
  // The doors of allowed users must pass; a directory made now is exactly 0700 whatever
  // the umask.
  const mode_t want = othersMayPass ? 0711 : (made ? 0700 : info.st_mode & 07777);
  if ((info.st_mode & 07777) != want && ConsoleSys().chmod(directory.c_str(), want) != 0) {
    error = Reason(directory);
    return false;
  }
  return true;
}
