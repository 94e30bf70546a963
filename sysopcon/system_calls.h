#pragma once
// The console's system calls, made through one table: the doors' sockets, the listener,
// the terminal, the lock and socket files, the log. The loop only waits on them. It holds the real
// calls; a test points entries at stand-ins that fail, and puts the real ones back.
// Each entry is named once where the table is filled. State: the table.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>

// The calls, each with the signature of the system call it stands for. A signal
// handler may call through an entry: the table holds plain pointers to functions.
struct ConsoleCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buffer, std::size_t count);
  ssize_t (*write)(int fd, const void* bytes, std::size_t count);
  ssize_t (*recv)(int fd, void* buffer, std::size_t count, int flags);
  ssize_t (*send)(int fd, const void* bytes, std::size_t count, int flags);
  int (*accept4)(int fd, struct sockaddr* address, socklen_t* length, int flags);
  int (*socket)(int domain, int type, int protocol);
  int (*bind)(int fd, const struct sockaddr* address, socklen_t length);
  int (*listen)(int fd, int backlog);
  int (*ioctl)(int fd, unsigned long request, void* argument);
  int (*tcgetattr)(int fd, struct termios* modes);
  int (*tcsetattr)(int fd, int when, const struct termios* modes);
  int (*isatty)(int fd);
  int (*fstat)(int fd, struct stat* info);
  int (*lstat)(const char* path, struct stat* info);
  int (*flock)(int fd, int operation);
  int (*unlink)(const char* path);
  int (*chmod)(const char* path, mode_t mode);
  int (*mkdir)(const char* path, mode_t mode);
  int (*setxattr)(const char* path, const char* name, const void* value, std::size_t size, int flags);
  int (*getsockopt)(int fd, int level, int name, void* value, socklen_t* length);
};

// The table that every part of the console calls through.
const ConsoleCalls& ConsoleSys();
// The real calls, whatever the table holds: a stand-in calls on to them.
const ConsoleCalls& RealConsoleCalls();
// Points the table at `calls`. Only tests do.
void SetConsoleCalls(const ConsoleCalls& calls);
// The real calls in the table again.
void ResetConsoleCalls();
