#pragma once
// Failing system calls for the POSIX platform's tests: every entry of the platform's
// table of system calls becomes a stand-in that counts its calls and makes the Nth one
// fail with an errno value of the test's choice, once or from then on.

#include <initializer_list>

namespace syscall_fault {

// The entries of the system call table, one per call.
enum class Call {
  Open, Close, Read, Write, Pwrite, Lseek, Fstat, Stat, Lstat, Ftruncate, Fchmod,
  Fchown, Fsync, Fcntl, Flock, FcntlLock, Rename, Link, Unlink, Readlink, Flistxattr, Opendir, Recv, Send,
  Poll, Ioctl, Tcgetattr, Tcsetattr, Isatty, Socket, Connect, Accept4, Bind, Listen,
  Setsockopt, Getsockopt, Getsockname, Pipe2, Sigaction, Signal, Raise, Sigprocmask,
  Access, Getcwd, Getpid, Getuid, Geteuid, Umask, ClockGettime, Readdir, Closedir,
  kCount  // not a call: how many there are
};
static_assert(static_cast<int>(Call::kCount) <= 64, "FailNth keeps one bit per call");

// From now on the `nth` call (1: the next one) of the calls in `which`, or of any call
// of the table when `which` is empty, fails with `error`; with `fromThenOn` every
// later one of them fails too. A failing close or closedir still releases the
// descriptor, as on Linux; every other failing call does nothing. The calls that the
// kernel does not fail for sound arguments (getpid, getuid, geteuid, umask,
// clock_gettime, signal, sigaction, sigprocmask, raise) are neither counted nor failed.
void FailNth(int nth, int error, bool fromThenOn = false, std::initializer_list<Call> which = {});
// The calls of `which` (see FailNth) made since FailNth.
int Counted();
// True when a call has failed since FailNth.
bool Failed();
// The real calls again, nothing counted.
void Off();

}  // namespace syscall_fault
