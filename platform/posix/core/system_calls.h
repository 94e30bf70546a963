#pragma once
// Inside the POSIX platform: every system call of the platform (the files, the line,
// the terminal, the sockets, the event loop's wait and clock, the signals, the process),
// made through one table. It holds the real calls; a test points
// entries at stand-ins that fail, and puts the real ones back. State: the table.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <time.h>

#include <cstddef>

// What signal() takes and gives back: a handler, SIG_DFL or SIG_IGN.
using SignalHandler = void (*)(int);

// The calls, each with the signature of the system call it stands for. A table is
// filled entry by entry by name (.open = ...), never by position. A signal handler
// may call through an entry: the table holds plain pointers to functions.
struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buffer, std::size_t count);
  ssize_t (*write)(int fd, const void* bytes, std::size_t count);
  ssize_t (*pwrite)(int fd, const void* bytes, std::size_t count, off_t at);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*fstat)(int fd, struct stat* info);
  int (*stat)(const char* path, struct stat* info);
  int (*lstat)(const char* path, struct stat* info);
  int (*ftruncate)(int fd, off_t length);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*fsync)(int fd);
  int (*fcntl)(int fd, int command, int argument);
  int (*flock)(int fd, int operation);
  // fcntl with a lock: F_OFD_SETLK, F_SETLK and the like.
  int (*fcntlLock)(int fd, int command, struct flock* lock);
  int (*rename)(const char* from, const char* to);
  int (*link)(const char* from, const char* to);
  int (*unlink)(const char* path);
  ssize_t (*readlink)(const char* path, char* buffer, std::size_t size);
  ssize_t (*flistxattr)(int fd, char* list, std::size_t size);
  DIR* (*opendir)(const char* path);
  ssize_t (*recv)(int fd, void* buffer, std::size_t count, int flags);
  ssize_t (*send)(int fd, const void* bytes, std::size_t count, int flags);
  int (*poll)(struct pollfd* fds, nfds_t count, int timeoutMs);
  int (*ioctl)(int fd, unsigned long request, void* argument);
  int (*tcgetattr)(int fd, struct termios* modes);
  int (*tcsetattr)(int fd, int when, const struct termios* modes);
  int (*isatty)(int fd);
  int (*socket)(int domain, int type, int protocol);
  int (*connect)(int fd, const struct sockaddr* address, socklen_t length);
  int (*accept4)(int fd, struct sockaddr* address, socklen_t* length, int flags);
  int (*bind)(int fd, const struct sockaddr* address, socklen_t length);
  int (*listen)(int fd, int backlog);
  int (*setsockopt)(int fd, int level, int name, const void* value, socklen_t length);
  int (*getsockopt)(int fd, int level, int name, void* value, socklen_t* length);
  int (*getsockname)(int fd, struct sockaddr* address, socklen_t* length);
  int (*pipe2)(int fds[2], int flags);
  int (*sigaction)(int number, const struct sigaction* action, struct sigaction* old);
  SignalHandler (*signal)(int number, SignalHandler handler);
  int (*raise)(int number);
  int (*sigprocmask)(int how, const sigset_t* set, sigset_t* old);
  int (*access)(const char* path, int mode);
  char* (*getcwd)(char* buffer, std::size_t size);
  pid_t (*getpid)();
  uid_t (*getuid)();
  uid_t (*geteuid)();
  mode_t (*umask)(mode_t mask);
  int (*clock_gettime)(clockid_t clock, struct timespec* now);
  struct dirent* (*readdir)(DIR* listing);
  int (*closedir)(DIR* listing);
};

// The table's calls for output that never waits (see terminal/pending_output.h): a
// send with MSG_DONTWAIT and MSG_NOSIGNAL, and a write to a non-blocking descriptor.
ssize_t SysSendNow(int fd, const char* bytes, std::size_t count);
ssize_t SysWriteNow(int fd, const char* bytes, std::size_t count);

// The table that every part of the platform calls through.
const SystemCalls& Sys();
// The real calls, whatever the table holds: a stand-in calls on to them.
const SystemCalls& RealSystemCalls();
// Points the table at `calls`. Only tests do.
void SetSystemCalls(const SystemCalls& calls);
// The real calls in the table again: the program's start and the tests call it.
void ResetSystemCalls();
