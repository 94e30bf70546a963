#include "doorio/idle_watch.h"

#include "doorio/fossil.h"
#include "doorio/text_effects.h"
#include "platform/counted_string.h"
#include "platform/platform.h"

namespace {

struct State {
  long long limitMs = 0;  // 0: none
  long long startMs = 0;
  bool warned = false;
  void (*expired)() = nullptr;
};
State state;

constexpr long long kWarnBeforeMs = 60 * 1000;

// One line on the caller's bottom row in the colour that stands, the cursor kept where
// it was (saved and restored), so that the screen's flow goes on as before.
void TellCaller(const char* line) {
  Text bytes;
  bytes.Append("\x1b[s\x1b[25;1H");
  bytes.Append(line);
  bytes.Append("\x1b[K\x1b[u");
  FossilSendBlock(bytes.chars, static_cast<std::uint16_t>(bytes.length));
  // A lean line keeps a reply in the chat until the door waits: this one goes now.
  FossilPlaceCursor();
}

}  // namespace

const char* const kIdleWarning = "Noch eine Minute ohne Eingabe, dann wird die Verbindung getrennt.";
const char* const kIdleEnd = "Zu lange keine Eingabe: die Verbindung wird getrennt.";

void ResetIdleWatch() { state = State{}; }

void IdleWatchStart(std::int32_t minutes, void (*expired)()) {
  state = State{};
  if (minutes <= 0 || expired == nullptr) return;
  state.limitMs = minutes * 60LL * 1000;
  state.expired = expired;
  IdleWatchKey();
}

void IdleWatchKey() {
  state.startMs = SteadyMs();
  state.warned = false;
}

void IdleRest() {
  FossilPlaceCursor();
  if (state.limitMs == 0) {
    ReleaseTimeSlice();
    return;
  }
  // A wait that no input can ever end: the door ends as after a hang-up.
  if (!InputCanArrive()) EndProgram(0);
  const long long now = SteadyMs();
  const long long end = state.startMs + state.limitMs;
  const long long warnAt = end - kWarnBeforeMs;
  if (now >= end) {
    TellCaller(kIdleEnd);
    void (*expired)() = state.expired;
    state = State{};
    expired();
    return;
  }
  if (!state.warned && now >= warnAt) {
    state.warned = true;
    TellCaller(kIdleWarning);
  }
  const long long until = state.warned ? end : warnAt;
  RestUntilInput(static_cast<unsigned>(until - now));
}
