#include "platform/fake/fake.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <utility>

#include "platform/fake/fake_disk.h"

namespace {

// A byte that becomes available at fake time `at`.
struct Timed {
  long at;
  std::uint8_t byte;
};
using TimedQueue = std::deque<Timed>;

// A program that polls this often without time moving or input being taken is stuck.
constexpr long kPollsWithoutProgress = 2000000;
// Time-slice releases that may find ignored input waiting before time moves anyway.
constexpr int kReleasesWhileDue = 1000;
// The longest rest of one time-slice release.
constexpr long kReleaseRestMs = 10;

// The moment of `date` and `time` in milliseconds since 1970-01-01 00:00.
long long StartMoment(DosDate date, DosTime time) {
  using namespace std::chrono;
  const sys_days day{year{date.year} / month{static_cast<unsigned>(date.month)} /
                     std::chrono::day{static_cast<unsigned>(date.day)}};
  return duration_cast<milliseconds>(day.time_since_epoch()).count() + time.hour * 3600000LL +
         time.minute * 60000LL + time.second * 1000LL + time.hundredths * 10LL;
}

struct State {
  std::vector<std::string> params{"/door/chatdoor"};
  std::map<std::string, std::string, std::less<>> env;
  long long startMoment = StartMoment({2026, 12, 21, 1}, {12, 0, 0, 0});
  int utcOffset = 60;
  void (*endHandler)(EndCause, int) = nullptr;
  long now = 0;
  long timeLimit = 2L * 60 * 60 * 1000;
  long pollsWithoutProgress = 0;
  int releasesWhileDue = 0;

  TimedQueue keys;
  TimedQueue line;

  bool fossilLoaded = false;
  bool keyboard = true;  // a local keyboard is there
  fake::FossilSetup fossil;
  long carrierDropAt = LONG_MAX;
  long signalAt = LONG_MAX;
  int signalNumber = 0;

  std::vector<fake::Output> outputs;
  std::vector<fake::Tone> tones;
  std::vector<fake::Interrupt> interrupts;
  int timeSliceReleases = 0;
  bool cursorHidden = false;
  int consoleOpens = 0;
  bool reportsWanted = false;
  std::vector<std::string> reports;
  std::string chat;  // ConsoleReportChat: the side's letter and the text, "*" for none
  std::vector<std::string> notices;
};
State state;

[[noreturn]] void Exhausted(const char* why) { throw fake::ScriptExhausted{why}; }

void AdvanceTo(long at) {
  if (at <= state.now) return;
  if (at >= state.signalAt) {
    // The wait that passes the signal's moment ends there, by the signal.
    state.now = std::exchange(state.signalAt, LONG_MAX);
    EndProgram(state.signalNumber, EndCause::Signal);
  }
  if (at > state.timeLimit) Exhausted("fake time passed the time limit");
  state.now = at;
  state.pollsWithoutProgress = 0;
}

// Counts one poll; a program that only polls would never end.
void CountPoll() {
  if (++state.pollsWithoutProgress > kPollsWithoutProgress)
    Exhausted("the program polls without ever waiting or taking input");
}

void Enqueue(TimedQueue& queue, std::string_view bytes, long at) {
  // Stable by time: bytes for the same moment keep the order they were scripted in.
  auto position = queue.begin();
  while (position != queue.end() && position->at <= at) ++position;
  for (char c : bytes) {
    position = queue.insert(position, Timed{at, static_cast<std::uint8_t>(c)});
    ++position;
  }
}

bool Due(const TimedQueue& queue) { return !queue.empty() && queue.front().at <= state.now; }

// The first byte still to come after now, LONG_MAX when none.
long NextFuture(const TimedQueue& queue) {
  for (const Timed& t : queue)
    if (t.at > state.now) return t.at;
  return LONG_MAX;
}

// Takes the next byte of `queue`, waiting for it; `what` names the wait for the test.
std::uint8_t TakeWaiting(TimedQueue& queue, const char* what) {
  if (queue.empty()) Exhausted(what);
  AdvanceTo(queue.front().at);
  const std::uint8_t byte = queue.front().byte;
  queue.pop_front();
  state.pollsWithoutProgress = 0;
  state.releasesWhileDue = 0;
  return byte;
}

bool CarrierNow() { return state.fossil.carrier && state.now < state.carrierDropAt; }
// The caller has hung up: from then on nothing goes out and nothing more is waited for.
bool HungUp() { return state.now >= state.carrierDropAt; }

bool ServesPort(std::uint16_t port) {
  return state.fossilLoaded && state.fossil.present && port >= state.fossil.firstPort &&
         port <= state.fossil.lastPort;
}

// The fake FOSSIL driver; registers it does not set come back as they went in.
void FossilInterrupt(Registers& regs) {
  if (!ServesPort(regs.dx)) {
    // Nothing serves the port: a status request finds no carrier and no data, as the
    // PC's own serial service reports for a port with nothing attached.
    if (regs.ah() == kFossilStatus) regs.ax = 0;
    return;
  }
  switch (regs.ah()) {
    case kFossilSetFormat:  // the parameter byte stays visible in Interrupts()
      break;
    case kFossilSendChar:
      if (!HungUp()) state.outputs.push_back({fake::Side::LineChar, std::string(1, static_cast<char>(regs.al()))});
      break;
    case kFossilReceiveChar:
      regs.ax = HungUp() && state.line.empty()
                    ? 0
                    : TakeWaiting(state.line, "the program waits for a line byte that never comes");
      break;
    case kFossilStatus:
      CountPoll();
      regs.ax = static_cast<std::uint16_t>(kFossilStatusAlways | kFossilTransmitEmpty |
                                           (CarrierNow() ? kFossilCarrier : 0) |
                                           (Due(state.line) ? kFossilDataReady : 0));
      break;
    case kFossilInit:
      if (!state.fossil.waitEnded) regs.ax = kFossilSignature;
      break;
    case kFossilSendBlock: {
      const char* bytes = static_cast<const char*>(regs.esdi);
      if (!HungUp()) {
        state.outputs.push_back({fake::Side::LineBlock, bytes ? std::string(bytes, regs.cx) : std::string()});
      }
      regs.ax = regs.cx;
      break;
    }
    default:
      break;
  }
}

// Int 2Fh AX=1680h: rests until a key or a line byte is due, at most a few milliseconds.
void ReleaseTimeSlice(Registers& regs) {
  ++state.timeSliceReleases;
  regs.SetAl(0);  // the host supports the call
  CountPoll();
  if (Due(state.keys) || Due(state.line)) {
    // Input the program leaves waiting must not stop fake time for ever.
    if (++state.releasesWhileDue <= kReleasesWhileDue) return;
  } else {
    state.releasesWhileDue = 0;
  }
  const long next = std::min({NextFuture(state.keys), NextFuture(state.line), state.signalAt});
  if (next == LONG_MAX) Exhausted("the program waits for input that the script never gives");
  AdvanceTo(std::min(next, state.now + kReleaseRestMs));
}

}  // namespace

// ---------------------------------------------------------------- the seam

int ParamCount() { return static_cast<int>(state.params.size()) - 1; }

Text ParamStr(int index) {
  if (index < 0 || index >= static_cast<int>(state.params.size())) return Text();
  return Text(state.params[static_cast<size_t>(index)]);
}

Text GetEnvVar(std::string_view name) {
  auto found = state.env.find(name);
  return found == state.env.end() ? Text() : Text(found->second);
}

DosDate GetDate() {
  using namespace std::chrono;
  const sys_days day = floor<days>(sys_time<milliseconds>(milliseconds(state.startMoment + state.now)));
  const year_month_day ymd{day};
  return DosDate{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                 static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(weekday{day}.c_encoding())};
}

DosTime GetTime() {
  const long long msOfDay = (state.startMoment + state.now) % 86400000LL;
  return DosTime{static_cast<int>(msOfDay / 3600000), static_cast<int>(msOfDay / 60000 % 60),
                 static_cast<int>(msOfDay / 1000 % 60), static_cast<int>(msOfDay / 10 % 100)};
}

void Delay(unsigned milliseconds) { AdvanceTo(state.now + static_cast<long>(milliseconds)); }

void RestUntilInput(unsigned milliseconds) {
  CountPoll();
  if (Due(state.keys) || Due(state.line)) {
    if (++state.releasesWhileDue <= kReleasesWhileDue) return;
  } else {
    state.releasesWhileDue = 0;
  }
  if (!InputCanArrive()) return;
  const long next = std::min(NextFuture(state.keys), NextFuture(state.line));
  AdvanceTo(std::min(next, state.now + static_cast<long>(milliseconds)));
}

long long SteadyMs() { return state.now; }

DosClock GetClock() { return DosClock{GetDate(), GetTime(), state.utcOffset}; }

void EndProgram(int exitCode, EndCause cause) {
  if (void (*handler)(EndCause, int) = std::exchange(state.endHandler, nullptr)) handler(cause, exitCode);
  throw fake::ProgramEnd{cause == EndCause::Signal ? 128 + exitCode : exitCode};
}

void SetEndHandler(void (*handler)(EndCause, int)) { state.endHandler = handler; }

int ConsoleOpen() {
  ++state.consoleOpens;
  return kDosOk;
}

int ConsoleWrite(const char* bytes, int count) {
  state.outputs.push_back({fake::Side::Local, std::string(bytes, static_cast<size_t>(count))});
  return kDosOk;
}

bool ConsoleKeyPressed() {
  CountPoll();
  return Due(state.keys);
}

std::uint8_t ConsoleReadKey() {
  if (!ConsoleKeyCanArrive()) return 0;
  return TakeWaiting(state.keys, "the program waits for a key that never comes");
}

bool ConsoleKeyCanArrive() { return state.keyboard || Due(state.keys); }

bool InputCanArrive() {
  const bool line = state.fossilLoaded && state.fossil.present && (CarrierNow() || !state.line.empty());
  return ConsoleKeyCanArrive() || line;
}

bool LineLeanOutput() {
  return state.fossilLoaded && (state.fossil.lean || state.fossil.margins || state.fossil.sideMargins);
}

bool LineScrollMargins() { return state.fossilLoaded && (state.fossil.margins || state.fossil.sideMargins); }

bool LineSideMargins() { return state.fossilLoaded && state.fossil.sideMargins; }
bool LineWaitEnded() { return state.fossilLoaded && state.fossil.waitEnded; }

bool ConsoleReportsWanted() { return state.reportsWanted; }

void SysopNotice(std::string_view line) { state.notices.emplace_back(line); }

void ConsoleReport(std::string_view event, std::string_view first, std::string_view second) {
  if (!state.reportsWanted) return;
  state.reports.push_back(std::string(event) + "|" + std::string(first) + "|" + std::string(second));
}

void ConsoleReportChat(bool sysop, std::string_view text) {
  if (!state.reportsWanted) return;
  state.chat += sysop ? 'S' : 'U';
  state.chat += text.empty() ? std::string_view("*") : text;
}

void SoundOn(int hertz) { state.tones.push_back({state.now, hertz}); }
void SoundOff() { state.tones.push_back({state.now, 0}); }

void Intr(int number, Registers& regs) {
  if (number == kIntMultiplex) {
    if (regs.ax == 0x1680) ReleaseTimeSlice(regs);
    return;
  }
  const Registers in = regs;
  if (number == kIntFossil) {
    FossilInterrupt(regs);
  } else if (number == kIntVideo && regs.ah() == 0x01) {
    state.cursorHidden = regs.cx == 0xFFFF;
  }
  state.interrupts.push_back({number, in, regs});
}

int RunProgram(int, char**, void (*entry)()) {
  entry();
  return 0;
}

// ---------------------------------------------------------------- the script

namespace fake {

void Reset() {
  state = State{};
  ResetDisk();
}

void SetParams(std::initializer_list<std::string_view> params) {
  state.params.assign(params.begin(), params.end());
  if (state.params.empty()) state.params.emplace_back();
}

void SetEnv(std::string_view name, std::string_view value) { state.env[std::string(name)] = std::string(value); }

void SetClock(DosDate date, DosTime time) { state.startMoment = StartMoment(date, time); }
void SetUtcOffset(int minutes) { state.utcOffset = minutes; }
long NowMs() { return state.now; }
void SetTimeLimitMs(long limit) { state.timeLimit = limit; }

void QueueKeys(std::string_view keys, long atMs) { Enqueue(state.keys, keys, atMs); }

void RemoveKeyboard() {
  state.keyboard = false;
  state.keys.clear();
}

void LoadFossil(FossilSetup setup) {
  state.fossilLoaded = true;
  state.fossil = setup;
}
void QueueLine(std::string_view bytes, long atMs) { Enqueue(state.line, bytes, atMs); }
void SignalAt(long atMs, int number) {
  state.signalAt = atMs;
  state.signalNumber = number;
}
void DropCarrierAt(long atMs) {
  state.carrierDropAt = atMs;
  Enqueue(state.line, kFossilNoCarrierText, atMs);
}

const std::vector<Output>& Outputs() { return state.outputs; }

std::string LocalBytes() {
  std::string all;
  for (const Output& output : state.outputs)
    if (output.side == Side::Local) all += output.bytes;
  return all;
}

std::string LineBytes() {
  std::string all;
  for (const Output& output : state.outputs)
    if (output.side != Side::Local) all += output.bytes;
  return all;
}

const std::vector<Tone>& Tones() { return state.tones; }
const std::vector<Interrupt>& Interrupts() { return state.interrupts; }
int TimeSliceReleases() { return state.timeSliceReleases; }
bool CursorHidden() { return state.cursorHidden; }
int ConsoleOpens() { return state.consoleOpens; }
void WantReports(bool wanted) { state.reportsWanted = wanted; }
const std::vector<std::string>& Reports() { return state.reports; }
const std::string& ChatReports() { return state.chat; }
const std::vector<std::string>& Notices() { return state.notices; }

int Run(void (*entry)()) { return RunFn(entry); }

}  // namespace fake
