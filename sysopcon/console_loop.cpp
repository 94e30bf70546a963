#include "sysopcon/console_loop.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include "sysopcon/system_calls.h"

namespace {

namespace asio = boost::asio;
using Work = asio::executor_work_guard<asio::io_context::executor_type>;

// One watched descriptor. Its waits stay armed from round to round until they fire or
// the descriptor is forgotten; what fires while nobody wants it is not kept, since a
// later read of a blocking descriptor (the keyboard) must find the bytes still there.
struct Watch {
  std::unique_ptr<asio::posix::stream_descriptor> descriptor;
  long long generation = 0;
  bool readArmed = false;
  bool writeArmed = false;
  bool wantRead = false;
  bool wantWrite = false;
  bool readable = false;
  bool writable = false;
  bool always = false;  // the kernel cannot watch it (a file): always ready, as poll says
};

struct State {
  std::unique_ptr<asio::io_context> io;
  std::unique_ptr<Work> work;
  std::unique_ptr<asio::steady_timer> timer;
  std::unique_ptr<asio::signal_set> signals;
  std::unique_ptr<asio::thread_pool> worker;
  std::map<int, Watch> watches;
  long long generation = 0;
  long long round = 0;
  bool woken = false;
  int endSignal = 0;
};
State state;

void ArmSignals();

void Fired(int fd, long long generation, bool write, const boost::system::error_code& error) {
  const auto found = state.watches.find(fd);
  if (found == state.watches.end() || found->second.generation != generation) return;
  Watch& watch = found->second;
  (write ? watch.writeArmed : watch.readArmed) = false;
  if (error == asio::error::operation_aborted) return;
  // A descriptor that epoll cannot watch is ready for good, as poll reports a file.
  if (error == asio::error::operation_not_supported) watch.always = true;
  if (write ? !watch.wantWrite : !watch.wantRead) return;
  (write ? watch.writable : watch.readable) = true;
  state.woken = true;
}

void Arm(int fd, Watch& watch, bool write) {
  if (write ? watch.writeArmed : watch.readArmed) return;
  (write ? watch.writeArmed : watch.readArmed) = true;
  const long long generation = watch.generation;
  watch.descriptor->async_wait(
      write ? asio::posix::descriptor_base::wait_write : asio::posix::descriptor_base::wait_read,
      [fd, generation, write](const boost::system::error_code& error) { Fired(fd, generation, write, error); });
}

void ArmSignals() {
  state.signals->async_wait([](const boost::system::error_code& error, int number) {
    if (error == asio::error::operation_aborted) return;
    // An alert program ended (the round reaps it), or the console is asked to end.
    if (number != SIGCHLD) state.endSignal = number;
    state.woken = true;
    ArmSignals();
  });
}

}  // namespace

void LoopStart() {
  LoopStop();
  state.io = std::make_unique<asio::io_context>(1);
  state.work = std::make_unique<Work>(state.io->get_executor());
  state.timer = std::make_unique<asio::steady_timer>(*state.io);
  state.signals = std::make_unique<asio::signal_set>(*state.io, SIGCHLD, SIGTERM, SIGHUP);
  state.signals->add(SIGINT);
  ArmSignals();
}

void LoopStop() {
  if (state.worker) state.worker->join();
  for (auto& [fd, watch] : state.watches) {
    boost::system::error_code ignored;
    watch.descriptor->cancel(ignored);
    watch.descriptor->release();
  }
  state.watches.clear();
  state.signals.reset();
  state.timer.reset();
  state.work.reset();
  state.io.reset();
  state.worker.reset();
  state = State{};
}

asio::io_context& LoopIo() { return *state.io; }

long long LoopNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void LoopWant(int fd, bool read, bool write) {
  if (fd < 0 || (!read && !write)) return;
  auto found = state.watches.find(fd);
  if (found == state.watches.end()) {
    Watch watch;
    watch.generation = ++state.generation;
    watch.descriptor = std::make_unique<asio::posix::stream_descriptor>(*state.io);
    boost::system::error_code failed;
    watch.descriptor->assign(fd, failed);
    if (failed) watch.always = true;
    found = state.watches.emplace(fd, std::move(watch)).first;
  }
  Watch& watch = found->second;
  watch.wantRead = watch.wantRead || read;
  watch.wantWrite = watch.wantWrite || write;
}

void LoopWait(int timeoutMs) {
  ++state.round;
  state.woken = false;
  for (auto& [fd, watch] : state.watches) {
    watch.readable = watch.writable = false;
    if (watch.always) {
      watch.readable = watch.wantRead;
      watch.writable = watch.wantWrite;
      state.woken = state.woken || watch.wantRead || watch.wantWrite;
      continue;
    }
    if (watch.wantRead) Arm(fd, watch, false);
    if (watch.wantWrite) Arm(fd, watch, true);
  }
  if (timeoutMs == 0) state.woken = true;
  if (timeoutMs > 0) {
    state.timer->expires_after(std::chrono::milliseconds(timeoutMs));
    state.timer->async_wait([round = state.round](const boost::system::error_code& error) {
      if (!error && round == state.round) state.woken = true;
    });
  }
  // What is ready now runs first; then one handler at a time until the round has news.
  // What becomes ready meanwhile runs at the next wait's start.
  state.io->poll();
  while (!state.woken) state.io->run_one();
  if (timeoutMs > 0) state.timer->cancel();
  for (auto& [fd, watch] : state.watches) watch.wantRead = watch.wantWrite = false;
}

bool LoopReadable(int fd) {
  const auto found = state.watches.find(fd);
  return found != state.watches.end() && found->second.readable;
}

bool LoopWritable(int fd) {
  const auto found = state.watches.find(fd);
  return found != state.watches.end() && found->second.writable;
}

void LoopWake() { state.woken = true; }

int LoopEndSignal() { return state.endSignal; }

void LoopForget(int fd) {
  const auto found = state.watches.find(fd);
  if (found == state.watches.end()) return;
  boost::system::error_code ignored;
  found->second.descriptor->cancel(ignored);
  found->second.descriptor->release();
  state.watches.erase(found);
}

void LoopClose(int fd) {
  if (fd < 0) return;
  LoopForget(fd);
  ConsoleSys().close(fd);
}

void LoopOffload(std::function<void()> work, std::function<void()> done) {
  // The one bridge between threads: a library call that takes long enough to be felt
  // at every door (Argon2id) runs beside the loop and hands its end back to it.
  if (!state.worker) state.worker = std::make_unique<asio::thread_pool>(1);
  asio::post(*state.worker, [work = std::move(work), done = std::move(done)]() mutable {
    work();
    asio::post(*state.io, [done = std::move(done)] {
      done();
      state.woken = true;
    });
  });
}
