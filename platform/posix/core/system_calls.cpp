/*
 * Keeps one table of function pointers, filled with the real calls at start; Sys() hands out a
 * reference to it, so a table copied in by SetSystemCalls serves the calls made through it from
 * then on.
 */
#include "platform/posix/core/system_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

namespace {

// The calls whose C declarations take more arguments than the table names.
int OpenReal(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
// The argument is an int, so commands that take a pointer, such as F_SETLK, cannot go through
// here.
int FcntlReal(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int IoctlReal(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }

// Filled by position, so the order must match the fields of SystemCalls; getuid and geteuid,
// swapped, would still compile.
constexpr SystemCalls kReal = {
    OpenReal, ::close, ::read,   ::write,    ::pwrite,   ::lseek,    ::fstat,      ::stat,
    ::lstat,  ::ftruncate, ::fchmod, ::fchown, ::fsync, FcntlReal, ::flock, ::rename,
    ::unlink, ::readlink, ::flistxattr, ::opendir, ::recv, ::send, ::poll, IoctlReal,
    ::tcgetattr, ::tcsetattr, ::isatty, ::socket, ::connect, ::accept4, ::bind, ::listen,
    ::setsockopt, ::getsockopt, ::getsockname, ::pipe2, ::sigaction, ::signal, ::raise,
    ::sigprocmask, ::access, ::getcwd, ::getpid, ::getuid, ::geteuid, ::umask, ::clock_gettime,
    ::readdir, ::closedir,
};

struct State {
  SystemCalls calls = kReal;
};
State state;

}  // namespace

const SystemCalls& Sys() { return state.calls; }

const SystemCalls& RealSystemCalls() { return kReal; }

void SetSystemCalls(const SystemCalls& calls) { state.calls = calls; }

void ResetSystemCalls() { state = State{}; }

// A full send buffer gives -1 with EAGAIN, and a closed stream gives EPIPE without raising
// SIGPIPE.
ssize_t SysSendNow(int fd, const char* bytes, std::size_t count) {
  return Sys().send(fd, bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL);
}

ssize_t SysWriteNow(int fd, const char* bytes, std::size_t count) { return Sys().write(fd, bytes, count); }
