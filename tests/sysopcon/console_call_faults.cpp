// The counting, failing stand-ins for the console's system calls. State: the fault
// that FailNth set and the count.

#include "tests/sysopcon/console_call_faults.h"

#include <cerrno>
#include <cstdint>
#include <type_traits>

#include "sysopcon/system_calls.h"

namespace console_fault {
namespace {

// FailNth fills the one state below and installs kStandIns as the console's table; from then on a
// call through that table runs StandIn::Run. Run asks FailsNow, which counts the call and decides,
// and then either sets errno and returns the call's failure value or passes the arguments on to
// the real entry. Off clears the state as well as the table, so Counted and Failed must be read
// before it. The state has no lock.
struct State {
  std::uint64_t which = 0;  // bits by Call; 0: every call
  // Counts from 1, because FailsNow raises the count before it compares; at 0, without fromThenOn,
  // no call fails.
  int nth = 0;
  int error = 0;
  bool fromThenOn = false;
  int count = 0;
  bool failed = false;
};
State state;

// Open is bit 0 and gives 1, Close gives 2; the 22 calls fit the 64 bits.
std::uint64_t Bit(Call call) { return std::uint64_t{1} << static_cast<unsigned>(call); }

bool FailsNow(Call call) {
  // A call outside the mask returns before the count, so with {Accept4} and nth 1 a read made
  // earlier does not use up the turn.
  if (state.which != 0 && (state.which & Bit(call)) == 0) return false;
  ++state.count;
  // With nth 3 the third call fails and the fourth passes; with fromThenOn the fourth and later
  // ones fail too.
  const bool fails = state.count == state.nth || (state.fromThenOn && state.count > state.nth);
  state.failed = state.failed || fails;
  return fails;
}

template <auto Member, Call Which>
struct StandIn;
// Takes the result and argument types from the member pointer, so Run has exactly the signature of
// the entry it replaces.
template <typename R, typename... A, R (*ConsoleCalls::*Member)(A...), Call Which>
struct StandIn<Member, Which> {
  static R Run(A... args) {
    if (FailsNow(Which)) {
      // The real close runs before errno is set, so that it cannot overwrite the test's error.
      if constexpr (Which == Call::Close) (RealConsoleCalls().*Member)(args...);
      errno = state.error;
      // isatty reports failure as 0, where the other calls return -1.
      if constexpr (Which == Call::Isatty) {
        return 0;
      } else {
        return static_cast<R>(-1);
      }
    }
    return (RealConsoleCalls().*Member)(args...);
  }
};

template <auto Member, Call Which>
constexpr auto kStandIn = &StandIn<Member, Which>::Run;

constexpr ConsoleCalls kStandIns = {
    .open = kStandIn<&ConsoleCalls::open, Call::Open>,
    .close = kStandIn<&ConsoleCalls::close, Call::Close>,
    .read = kStandIn<&ConsoleCalls::read, Call::Read>,
    .write = kStandIn<&ConsoleCalls::write, Call::Write>,
    .recv = kStandIn<&ConsoleCalls::recv, Call::Recv>,
    .send = kStandIn<&ConsoleCalls::send, Call::Send>,
    .accept4 = kStandIn<&ConsoleCalls::accept4, Call::Accept4>,
    .socket = kStandIn<&ConsoleCalls::socket, Call::Socket>,
    .bind = kStandIn<&ConsoleCalls::bind, Call::Bind>,
    .listen = kStandIn<&ConsoleCalls::listen, Call::Listen>,
    .ioctl = kStandIn<&ConsoleCalls::ioctl, Call::Ioctl>,
    .tcgetattr = kStandIn<&ConsoleCalls::tcgetattr, Call::Tcgetattr>,
    .tcsetattr = kStandIn<&ConsoleCalls::tcsetattr, Call::Tcsetattr>,
    .isatty = kStandIn<&ConsoleCalls::isatty, Call::Isatty>,
    .fstat = kStandIn<&ConsoleCalls::fstat, Call::Fstat>,
    .lstat = kStandIn<&ConsoleCalls::lstat, Call::Lstat>,
    .flock = kStandIn<&ConsoleCalls::flock, Call::Flock>,
    .unlink = kStandIn<&ConsoleCalls::unlink, Call::Unlink>,
    .chmod = kStandIn<&ConsoleCalls::chmod, Call::Chmod>,
    .mkdir = kStandIn<&ConsoleCalls::mkdir, Call::Mkdir>,
    .setxattr = kStandIn<&ConsoleCalls::setxattr, Call::Setxattr>,
    .getsockopt = kStandIn<&ConsoleCalls::getsockopt, Call::Getsockopt>,
};
// An entry added to ConsoleCalls without a Call makes the table larger than kCount pointers and
// stops the build.
static_assert(sizeof(ConsoleCalls) == static_cast<std::size_t>(Call::kCount) * sizeof(void (*)()),
              "every entry of the table has its Call and its stand-in");

}  // namespace

void FailNth(int nth, int error, bool fromThenOn, std::initializer_list<Call> which) {
  // Starts from an empty state, so neither the count nor the mask of an earlier fault carries
  // over.
  state = State{};
  for (Call call : which) state.which |= Bit(call);
  state.nth = nth;
  state.error = error;
  state.fromThenOn = fromThenOn;
  SetConsoleCalls(kStandIns);
}

int Counted() { return state.count; }

bool Failed() { return state.failed; }

void Off() {
  state = State{};
  ResetConsoleCalls();
}

}  // namespace console_fault
