#pragma once
// Failing system calls for the console's tests: each entry of the console's table
// becomes a stand-in that counts its calls and makes the Nth one fail with an errno
// value of the test's choice, once or from then on.

#include <initializer_list>

namespace console_fault {

// The entries of the console's table, one per call.
enum class Call {
  Open, Close, Read, Write, Recv, Send, Accept4, Socket, Bind, Listen, Ioctl,
  Tcgetattr, Tcsetattr, Isatty, Fstat, Lstat, Flock, Unlink, Chmod, Mkdir, Setxattr,
  Getsockopt,
  kCount  // not a call: how many there are
};

// From now on the `nth` call (1: the next one) of the calls in `which`, or of any call
// when `which` is empty, fails with `error`; with `fromThenOn` every later one too. A
// failing close still releases the descriptor, as on Linux.
void FailNth(int nth, int error, bool fromThenOn = false, std::initializer_list<Call> which = {});
// The calls of `which` made since FailNth.
int Counted();
// True when a call has failed since FailNth.
bool Failed();
// The real calls again.
void Off();

}  // namespace console_fault
