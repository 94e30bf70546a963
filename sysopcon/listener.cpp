// The listening socket of the console and the peer of each door. The socket file is
// made with umask 0177 and checked afterwards; its directory must belong to us or to
// root and be writable by nobody else unless it is sticky (like /tmp).
// State: the socket's path, device and inode.

#include "sysopcon/listener.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

struct State {
  char path[sizeof(sockaddr_un{}.sun_path)] = {};
  dev_t device = 0;
  ino_t inode = 0;
  bool made = false;
};
State state;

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

// A socket of ours left behind by a console that died goes; anything else stays.
bool ClearOldSocket(const std::string& path, std::string& error) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return true;
    error = Reason(path);
    return false;
  }
  if (!S_ISSOCK(info.st_mode) || info.st_uid != getuid()) {
    error = path + ": besteht schon und ist kein Socket dieser Konsole";
    return false;
  }
  const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  const bool answered = connect(probe, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0;
  const int connectError = errno;
  close(probe);
  if (answered) {
    error = path + ": dort wartet schon eine Konsole";
    return false;
  }
  if (connectError != ECONNREFUSED) {
    errno = connectError;
    error = Reason(path);
    return false;
  }
  if (unlink(path.c_str()) != 0) {
    error = Reason(path);
    return false;
  }
  return true;
}

std::string UserName(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry = {};
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

}  // namespace

int ListenerOpen(const std::string& path, bool othersMayConnect, std::string& error) {
  state = State{};
  if (path.empty() || path.size() >= sizeof state.path) {
    error = "Socket-Pfad leer oder zu lang: " + path;
    return -1;
  }
  if (!DirectorySafe(Directory(path), error) || !ClearOldSocket(path, error)) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = Reason("socket");
    return -1;
  }
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  // The file is born owner-only: no moment in which another user could connect.
  const mode_t oldMask = umask(0177);
  const int bound = bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
  const int bindError = errno;
  umask(oldMask);
  if (bound != 0) {
    errno = bindError;
    error = Reason(path);
    close(fd);
    return -1;
  }
  std::memcpy(state.path, path.data(), path.size());
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || chmod(path.c_str(), othersMayConnect ? 0666 : 0600) != 0 ||
      listen(fd, 4) != 0) {
    error = Reason(path);
    unlink(path.c_str());
    close(fd);
    return -1;
  }
  state.device = info.st_dev;
  state.inode = info.st_ino;
  state.made = true;
  return fd;
}

void ListenerRemove() {
  if (!state.made) return;
  state.made = false;
  struct stat info;
  if (lstat(state.path, &info) == 0 && info.st_dev == state.device && info.st_ino == state.inode) {
    unlink(state.path);
  }
}

int ListenerAccept(int listenFd, Peer& peer) {
  const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return -1;
  struct ucred credentials = {};
  socklen_t size = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
    close(fd);
    return -1;
  }
  peer.pid = credentials.pid;
  peer.uid = credentials.uid;
  peer.user = UserName(credentials.uid);
  return fd;
}
