#include "sysopcon/system_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The calls whose C declarations take more arguments than the table names.
int OpenReal(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int IoctlReal(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }

constexpr ConsoleCalls kReal = {
    .open = OpenReal,
    .close = ::close,
    .read = ::read,
    .write = ::write,
    .recv = ::recv,
    .send = ::send,
    .accept4 = ::accept4,
    .socket = ::socket,
    .bind = ::bind,
    .listen = ::listen,
    .ioctl = IoctlReal,
    .tcgetattr = ::tcgetattr,
    .tcsetattr = ::tcsetattr,
    .isatty = ::isatty,
    .fstat = ::fstat,
    .lstat = ::lstat,
    .flock = ::flock,
    .unlink = ::unlink,
    .chmod = ::chmod,
    .mkdir = ::mkdir,
    .setxattr = ::setxattr,
    .getsockopt = ::getsockopt,
};

struct State {
  ConsoleCalls calls = kReal;
};
State state;

}  // namespace

const ConsoleCalls& ConsoleSys() { return state.calls; }

const ConsoleCalls& RealConsoleCalls() { return kReal; }

void SetConsoleCalls(const ConsoleCalls& calls) { state.calls = calls; }

void ResetConsoleCalls() { state = State{}; }
