/*
 * Fills one table of function pointers with the C library's calls and hands it out by reference,
 * so each call through Sys() lands wherever the table points at that moment. A constant copy of
 * the real entries stays beside the changeable one: it is the starting value and what a reset
 * restores. Replacing the table copies it without a lock, so no other thread may be calling
 * through it meanwhile.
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
int FcntlReal(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
// A separate entry because an int argument cannot carry this pointer on 64-bit Linux.
int FcntlLockReal(int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); }
int IoctlReal(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }

// Each entry by its name: two calls of one type cannot trade places unnoticed.
constexpr SystemCalls kReal = {
    .open = OpenReal,
    .close = ::close,
    .read = ::read,
    .write = ::write,
    .pwrite = ::pwrite,
    .lseek = ::lseek,
    .fstat = ::fstat,
    .stat = ::stat,
    .lstat = ::lstat,
    .ftruncate = ::ftruncate,
    .fchmod = ::fchmod,
    .fchown = ::fchown,
    .fsync = ::fsync,
    .fcntl = FcntlReal,
    .flock = ::flock,
    .fcntlLock = FcntlLockReal,
    .rename = ::rename,
    .link = ::link,
    .unlink = ::unlink,
    .readlink = ::readlink,
    .flistxattr = ::flistxattr,
    .opendir = ::opendir,
    .recv = ::recv,
    .send = ::send,
    .poll = ::poll,
    .ioctl = IoctlReal,
    .tcgetattr = ::tcgetattr,
    .tcsetattr = ::tcsetattr,
    .isatty = ::isatty,
    .socket = ::socket,
    .connect = ::connect,
    .accept4 = ::accept4,
    .bind = ::bind,
    .listen = ::listen,
    .setsockopt = ::setsockopt,
    .getsockopt = ::getsockopt,
    .getsockname = ::getsockname,
    .pipe2 = ::pipe2,
    .sigaction = ::sigaction,
    .signal = ::signal,
    .raise = ::raise,
    .sigprocmask = ::sigprocmask,
    .access = ::access,
    .getcwd = ::getcwd,
    .getpid = ::getpid,
    .getuid = ::getuid,
    .geteuid = ::geteuid,
    .umask = ::umask,
    .clock_gettime = ::clock_gettime,
    .readdir = ::readdir,
    .closedir = ::closedir,
};

struct State {
  SystemCalls calls = kReal;
};
State state;

}  // namespace

const SystemCalls& Sys() { return state.calls; }

const SystemCalls& RealSystemCalls() { return kReal; }

// Replaces the whole table, so an entry left unset is null and crashes when called: start from a
// copy of RealSystemCalls() and change single entries.
void SetSystemCalls(const SystemCalls& calls) { state.calls = calls; }

void ResetSystemCalls() { state = State{}; }

ssize_t SysSendNow(int fd, const char* bytes, std::size_t count) {
  // Even on a blocking descriptor a full buffer gives EAGAIN, and a vanished peer gives EPIPE
  // instead of a SIGPIPE.
  return Sys().send(fd, bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL);
}

// write() takes no flags, so not waiting depends on O_NONBLOCK being set beforehand.
ssize_t SysWriteNow(int fd, const char* bytes, std::size_t count) { return Sys().write(fd, bytes, count); }
