// The counting, failing stand-ins for the platform's system calls. State: the fault
// that FailNth set and the count.

#include "tests/platform/posix_system_call_faults.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/posix/core/system_calls.h"

namespace syscall_fault {
namespace {

// Arms and counts injected faults in the platform's system call table. FailNth fills the one
// shared state and installs kStandIns, after which a call through the table lands in StandIn::Run.
// Run asks FailsNow whether this call is the one to fail, and otherwise passes it on to the real
// table. Counted and Failed read that same state, and Off clears it, so both must be read before
// Off.
struct State {
  std::uint64_t which = 0;  // bits by Call; 0: every call
  // Counted from 1, because FailsNow increments count before it compares. With 0 no call fails,
  // unless fromThenOn is set, when every counted call does.
  int nth = 0;
  int error = 0;
  bool fromThenOn = false;
  // Leaves out calls that the mask filters out and those that NeverFails names.
  int count = 0;
  bool failed = false;
};
State state;

// The 1 is widened before the shift because the calls outnumber the bits of an int: Bind has the
// value 32. Write has the value 3, so its mask is 8.
std::uint64_t Bit(Call call) { return std::uint64_t{1} << static_cast<unsigned>(call); }

// The calls that cannot fail when given sound arguments: they always run.
constexpr bool NeverFails(Call call) {
  // A Call added to the enum falls to the default, so it is counted and can fail until it is
  // listed here.
  switch (call) {
    case Call::Getpid:
    case Call::Getuid:
    case Call::Geteuid:
    case Call::Umask:
    case Call::ClockGettime:
    case Call::Signal:
    case Call::Sigaction:
    case Call::Sigprocmask:
    case Call::Raise:
      return true;
    default:
      return false;
  }
}

// Counts a call of `call`; true when it is to fail.
bool FailsNow(Call call) {
  // Filtering comes before counting: with only Write in the mask, nth 2 means the second write,
  // however many reads come between.
  if (state.which != 0 && (state.which & Bit(call)) == 0) return false;
  ++state.count;
  // With nth 3, calls 1 and 2 run and call 3 fails; call 4 runs again unless fromThenOn is set.
  const bool fails = state.count == state.nth || (state.fromThenOn && state.count > state.nth);
  // Sticky, so a later call that succeeds does not hide the earlier failure.
  state.failed = state.failed || fails;
  return fails;
}

// The stand-in for the table's entry `Member`, counted as `Which`.
template <auto Member, Call Which>
struct StandIn;
// Takes the member pointer's type apart to recover R and A, which gives Run exactly the signature
// its table entry needs.
template <typename R, typename... A, R (*SystemCalls::*Member)(A...), Call Which>
struct StandIn<Member, Which> {
  static R Run(A... args) {
    // NeverFails is tested first, and the short circuit keeps such a call out of the count even
    // when FailNth was given it by name.
    if (!NeverFails(Which) && FailsNow(Which)) {
      // Linux releases a descriptor even when close reports an error, and closedir
      // frees its listing.
      if constexpr (Which == Call::Close || Which == Call::Closedir) (RealSystemCalls().*Member)(args...);
      // Set after the real close or closedir above, which may itself change errno.
      errno = state.error;
      if constexpr (Which == Call::Isatty) {
        return 0;  // isatty answers "no terminal" when it fails
      } else if constexpr (std::is_pointer_v<R>) {
        // For readdir a null also means the end of the listing, so only errno tells the caller
        // that this is a failure.
        return nullptr;
      } else {
        return static_cast<R>(-1);
      }
    }
    // Goes to the real table, since the installed one would lead straight back here.
    return (RealSystemCalls().*Member)(args...);
  }
};

template <auto Member, Call Which>
constexpr auto kStandIn = &StandIn<Member, Which>::Run;

// Named entries: a stand-in stands in for its own call whatever the order.
constexpr SystemCalls kStandIns = {
    .open = kStandIn<&SystemCalls::open, Call::Open>,
    .close = kStandIn<&SystemCalls::close, Call::Close>,
    .read = kStandIn<&SystemCalls::read, Call::Read>,
    .write = kStandIn<&SystemCalls::write, Call::Write>,
    .pwrite = kStandIn<&SystemCalls::pwrite, Call::Pwrite>,
    .lseek = kStandIn<&SystemCalls::lseek, Call::Lseek>,
    .fstat = kStandIn<&SystemCalls::fstat, Call::Fstat>,
    .stat = kStandIn<&SystemCalls::stat, Call::Stat>,
    .lstat = kStandIn<&SystemCalls::lstat, Call::Lstat>,
    .ftruncate = kStandIn<&SystemCalls::ftruncate, Call::Ftruncate>,
    .fchmod = kStandIn<&SystemCalls::fchmod, Call::Fchmod>,
    .fchown = kStandIn<&SystemCalls::fchown, Call::Fchown>,
    .fsync = kStandIn<&SystemCalls::fsync, Call::Fsync>,
    .fcntl = kStandIn<&SystemCalls::fcntl, Call::Fcntl>,
    .flock = kStandIn<&SystemCalls::flock, Call::Flock>,
    .fcntlLock = kStandIn<&SystemCalls::fcntlLock, Call::FcntlLock>,
    .rename = kStandIn<&SystemCalls::rename, Call::Rename>,
    .link = kStandIn<&SystemCalls::link, Call::Link>,
    .unlink = kStandIn<&SystemCalls::unlink, Call::Unlink>,
    .readlink = kStandIn<&SystemCalls::readlink, Call::Readlink>,
    .flistxattr = kStandIn<&SystemCalls::flistxattr, Call::Flistxattr>,
    .opendir = kStandIn<&SystemCalls::opendir, Call::Opendir>,
    .recv = kStandIn<&SystemCalls::recv, Call::Recv>,
    .send = kStandIn<&SystemCalls::send, Call::Send>,
    .poll = kStandIn<&SystemCalls::poll, Call::Poll>,
    .ioctl = kStandIn<&SystemCalls::ioctl, Call::Ioctl>,
    .tcgetattr = kStandIn<&SystemCalls::tcgetattr, Call::Tcgetattr>,
    .tcsetattr = kStandIn<&SystemCalls::tcsetattr, Call::Tcsetattr>,
    .isatty = kStandIn<&SystemCalls::isatty, Call::Isatty>,
    .socket = kStandIn<&SystemCalls::socket, Call::Socket>,
    .connect = kStandIn<&SystemCalls::connect, Call::Connect>,
    .accept4 = kStandIn<&SystemCalls::accept4, Call::Accept4>,
    .bind = kStandIn<&SystemCalls::bind, Call::Bind>,
    .listen = kStandIn<&SystemCalls::listen, Call::Listen>,
    .setsockopt = kStandIn<&SystemCalls::setsockopt, Call::Setsockopt>,
    .getsockopt = kStandIn<&SystemCalls::getsockopt, Call::Getsockopt>,
    .getsockname = kStandIn<&SystemCalls::getsockname, Call::Getsockname>,
    .pipe2 = kStandIn<&SystemCalls::pipe2, Call::Pipe2>,
    .sigaction = kStandIn<&SystemCalls::sigaction, Call::Sigaction>,
    .signal = kStandIn<&SystemCalls::signal, Call::Signal>,
    .raise = kStandIn<&SystemCalls::raise, Call::Raise>,
    .sigprocmask = kStandIn<&SystemCalls::sigprocmask, Call::Sigprocmask>,
    .access = kStandIn<&SystemCalls::access, Call::Access>,
    .getcwd = kStandIn<&SystemCalls::getcwd, Call::Getcwd>,
    .getpid = kStandIn<&SystemCalls::getpid, Call::Getpid>,
    .getuid = kStandIn<&SystemCalls::getuid, Call::Getuid>,
    .geteuid = kStandIn<&SystemCalls::geteuid, Call::Geteuid>,
    .umask = kStandIn<&SystemCalls::umask, Call::Umask>,
    .clock_gettime = kStandIn<&SystemCalls::clock_gettime, Call::ClockGettime>,
    .readdir = kStandIn<&SystemCalls::readdir, Call::Readdir>,
    .closedir = kStandIn<&SystemCalls::closedir, Call::Closedir>,
};
// One stand-in for each entry of the table, and one Call for each.
static_assert(sizeof(SystemCalls) == static_cast<std::size_t>(Call::kCount) * sizeof(void (*)()),
              "every entry of the table has its Call and its stand-in");

}  // namespace

void FailNth(int nth, int error, bool fromThenOn, std::initializer_list<Call> which) {
  // Starts the count again and drops the previous mask, which the loop below would otherwise add
  // to.
  state = State{};
  // An empty list leaves the mask at 0, which FailsNow takes as every call. A call listed twice
  // sets the same bit.
  for (Call call : which) state.which |= Bit(call);
  state.nth = nth;
  state.error = error;
  state.fromThenOn = fromThenOn;
  SetSystemCalls(kStandIns);
}

// Includes the calls that failed as well as those passed on.
int Counted() { return state.count; }

bool Failed() { return state.failed; }

void Off() {
  state = State{};
  ResetSystemCalls();
}

}  // namespace syscall_fault
