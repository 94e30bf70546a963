#include "sysopcon/session.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "sysopcon/alert.h"
#include "sysopcon/console_loop.h"
#include "sysopcon/doors.h"
#include "sysopcon/listener.h"
#include "sysopcon/overview.h"
#include "sysopcon/sysop_terminal.h"
#include "sysopcon/viewer.h"
#include "terminal/key_decode.h"
#include "terminal/raw_mode.h"

namespace {

constexpr long long kRefusalGapMs = 1000;
// Connections taken at one wake, and how long the socket rests when a burst of them
// came from peers that are refused: a flood costs the console a bounded share of time,
// and doors still get in between.
constexpr int kAcceptsPerWake = 2 * kDoorsMax;
constexpr int kRefusalBurst = 16;
constexpr long long kListenRestMs = 10;
constexpr long long kAcceptRestMs = 1000;

// One front's viewer and its transport.
struct Front {
  Viewer viewer;
  const ViewerTransport* transport = nullptr;
};

struct State {
  ConsoleSetup setup;
  std::map<int, Front> fronts;  // the terminal (kTerminalFront) and the browsers
  bool away = false;
  std::string note;
  int pageNoted = 0;  // the door whose page the note tells, 0: none
  bool quit = false;
  // Refusals are noted at most once a second; the latest of those held back and their
  // count wait for the next.
  long long refusalNotedMs = -kRefusalGapMs;
  std::string refusalHeld;
  long long refusalsHeld = 0;
  long long listenRestsUntilMs = 0;  // a flood of refused peers: the socket rests
  std::map<int, std::pair<int, std::string>> holds;  // door serial: front and its name
  long long escapeAtMs = 0;  // a key sequence has begun: when a lone ESC counts as the key
};
State state;

constexpr char kEscape = 27;
// At the end, output that the terminal takes nothing of for this long is given up.
constexpr int kEndStallMs = 300;

void EndBySignal(int number) {
  SysopTerminalRestore();
  ListenerRemove();
  signal(number, SIG_DFL);
  raise(number);
}

long long NowMs() { return LoopNowMs(); }

bool Allowed(uid_t uid) {
  if (uid == getuid()) return true;
  return std::find(state.setup.allowed.begin(), state.setup.allowed.end(), uid) != state.setup.allowed.end();
}

void Write(const std::string& bytes) { SysopTerminalRaw(bytes); }

// The terminal as a front: its screen and bell are its output, it falls behind while
// output waits for the terminal to take it.
void TerminalScreen(int, const std::string& bytes) { Write(bytes); }
void TerminalRing(int) { Write("\a"); }
bool TerminalBehind(int) { return SysopTerminalOutputFd() >= 0; }
const ViewerTransport kTerminal = {TerminalScreen, nullptr, TerminalRing, TerminalBehind};

Viewer& Terminal() { return state.fronts.at(kTerminalFront).viewer; }

void Note(const std::string& text) {
  state.note = text;
  state.pageNoted = 0;
}

void NoteHeldRefusals(long long nowMs);

// "Abgewiesen: ..." notes: at once when the last was a second ago (with the count of
// those held back meanwhile), else held back.
void RefusalNote(const std::string& text, long long nowMs) {
  state.refusalHeld = text;
  ++state.refusalsHeld;
  NoteHeldRefusals(nowMs);
}

// The refusals held back, once their second is over: the latest and how many more.
void NoteHeldRefusals(long long nowMs) {
  if (state.refusalsHeld == 0 || nowMs - state.refusalNotedMs < kRefusalGapMs) return;
  std::string text = state.refusalHeld;
  if (state.refusalsHeld > 1) text += " (und " + std::to_string(state.refusalsHeld - 1) + " weitere)";
  state.refusalsHeld = 0;
  state.refusalNotedMs = nowMs;
  Note(text);
}

// Every front that has taken all it was sent gets what changed on its screen since.
void DrawFronts(long long nowMs) {
  for (auto& [id, front] : state.fronts) {
    const ViewerTransport& transport = *front.transport;
    if (transport.behind != nullptr && transport.behind(id)) continue;
    Viewer& viewer = front.viewer;
    if (id == kTerminalFront) viewer.statusRow = SysopTerminalRows() > kScreenRows ? kScreenRows + 1 : 0;
    std::string out;
    ViewerDraw(viewer, state.setup.webUrl, nowMs, out);
    if (!out.empty()) transport.screen(id, out);
    if (viewer.ringNow && transport.ring != nullptr) transport.ring(id);
    viewer.ringNow = false;
    if (transport.status != nullptr) transport.status(id, ViewerStatusOf(viewer));
  }
}

bool IsOutcome(const std::string& event) {
  return event != "door" && event != "call" && event != "page" && event != "repeat" && event != "wait" &&
         event != "chat-ended" && event != "ended" && event != "record-lost";
}

void Alert(const Door& door, const std::string& event) {
  std::vector<std::string> env;
  if (state.setup.front != nullptr && state.setup.front->doorUrl != nullptr) {
    env.push_back("SYSOPCON_URL=" + state.setup.front->doorUrl(door));
  }
  const std::string why = AlertRun({event, door.node, door.caller, door.reason, door.pid, door.peer.user}, env);
  if (!why.empty()) Note("Alarm " + state.setup.alert + ": " + why);
}

void TakeNews(const std::vector<DoorNews>& news, long long nowMs) {
  for (const DoorNews& item : news) {
    const int index = DoorIndex(item.serial);
    switch (item.kind) {
      case DoorNews::Kind::Attached:
      case DoorNews::Kind::Screen:
        break;
      case DoorNews::Kind::Event: {
        if (index < 0) break;
        const Door& door = DoorAt(index);
        if (item.event == "page" || item.event == "repeat") {
          // A caller who paged a short while ago is shown without the bell.
          if (!state.away && item.event == "page") {
            for (auto& [id, front] : state.fronts) ViewerRing(front.viewer, nowMs);
          }
          Note("Knoten " + door.node + " ruft" + (state.away ? " (abwesend, abgelehnt): " : ": ") + door.reason);
          state.pageNoted = door.serial;
          // The front that holds the door sees the page there.
          if (ConsoleHolder(door.serial) >= 0) DoorsSeen(door.serial);
          Alert(door, item.event);
        } else if (item.event == "wait" && state.away) {
          // Declined at once: the door's wait takes ESC as the sysop's no.
          DoorsSendKeys(door.serial, std::string_view(&kEscape, 1));
        } else if (item.event == "record-lost") {
          Note("Knoten " + door.node + ": Aufzeichnung nicht geschrieben: " + item.who);
        } else if (IsOutcome(item.event)) {
          Alert(door, item.event);
        }
        // A page that has ended (answered, declined, timed out) leaves the note.
        if (state.pageNoted == door.serial && door.phase != CallPhase::Paging) Note(std::string());
        break;
      }
      case DoorNews::Kind::Refused:
        RefusalNote("Abgewiesen: " + item.who + ", " + item.event, nowMs);
        break;
      case DoorNews::Kind::Ended:
        Note(item.who + ": Anruf beendet" +
             // A hang-up by signal ends with an exit code; a door ended by its signal has none.
             (item.signal >= 0 && item.exitCode != 128 + item.signal
                  ? " (Exitcode " + std::to_string(item.exitCode) + ", Signal " + std::to_string(item.signal) + ")"
              : item.signal >= 0   ? " (Signal " + std::to_string(item.signal) + ")"
              : item.exitCode >= 0 ? " (Exitcode " + std::to_string(item.exitCode) + ")"
                                   : ""));
        break;
    }
    if (item.kind == DoorNews::Kind::Refused || item.kind == DoorNews::Kind::Ended) state.holds.erase(item.serial);
  }
}

void AcceptDoors(long long nowMs) {
  Peer peer;
  int fd;
  int refused = 0;
  int error = 0;
  for (int taken = 0; taken < kAcceptsPerWake && (fd = ListenerAccept(state.setup.listenFd, peer, error)) >= 0;
       ++taken) {
    const std::string who = "T\xc3\xbcr " + std::to_string(peer.pid) + " von " + peer.user;
    if (!Allowed(peer.uid)) {
      LoopClose(fd);
      ++refused;
      RefusalNote("Abgewiesen: " + who + ", fremder Benutzer", nowMs);
    } else if (!DoorsAdd(fd, peer, nowMs)) {
      LoopClose(fd);
      ++refused;
      RefusalNote("Abgewiesen: " + who + ", schon " + std::to_string(kDoorsMax) + " T\xc3\xbcren", nowMs);
    }
  }
  if (refused >= kRefusalBurst) state.listenRestsUntilMs = nowMs + kListenRestMs;
  if (error != 0) {
    // Out of descriptors or memory: the waiting door stays queued, and the socket rests
    // instead of waking the console at once again.
    state.listenRestsUntilMs = nowMs + kAcceptRestMs;
    RefusalNote(std::string("T\xc3\xbcren annehmen: ") + std::strerror(error) + ", neuer Versuch in 1 s", nowMs);
  }
}

// How long the wait may sleep: for the rest of a key sequence, a page's seconds, the
// overview's minutes, a door's greeting, a ring held back; -1 when nothing changes by
// itself.
int WaitMs(long long nowMs) {
  long long next = -1;
  auto take = [&](long long at) {
    if (at >= 0 && (next < 0 || at < next)) next = at;
  };
  if (state.escapeAtMs > 0) take(state.escapeAtMs);
  take(DoorsNextDeadline());
  if (state.refusalsHeld > 0) take(state.refusalNotedMs + kRefusalGapMs);
  if (state.listenRestsUntilMs > nowMs) take(state.listenRestsUntilMs);
  bool overview = false;
  for (const auto& [id, front] : state.fronts) {
    overview = overview || !front.viewer.door;
    take(ViewerRingAt(front.viewer));
  }
  if (overview) take(OverviewNextTick(nowMs));
  if (next < 0) return -1;
  return next <= nowMs ? 0 : static_cast<int>(next - nowMs);
}

}  // namespace

int ConsoleHolder(int serial) {
  const auto found = state.holds.find(serial);
  return found == state.holds.end() ? -1 : found->second.first;
}

std::string ConsoleHolderName(int serial) {
  const auto found = state.holds.find(serial);
  return found == state.holds.end() ? std::string() : found->second.second;
}

void ConsoleTake(int serial, int front, const std::string& name) {
  const int before = ConsoleHolder(serial);
  state.holds[serial] = {front, name};
  // The front that held the door hears who has it now.
  if (before >= 0 && before != front && DoorIndex(serial) >= 0) {
    Note("Knoten " + DoorAt(DoorIndex(serial)).node + ": " + name + " h\xc3\xa4lt ihn jetzt");
  }
}

void ConsoleRelease(int serial, int front) {
  if (ConsoleHolder(serial) != front) return;
  state.holds.erase(serial);
}

bool ConsoleAway() { return state.away; }

void ConsoleSetAway(bool away) {
  state.away = away;
  Note(state.away ? "Abwesend: jeder Ruf wird sofort abgelehnt" : "Wieder da");
}

void ConsoleNote(const std::string& text) { Note(text); }

const std::string& ConsoleNoteText() { return state.note; }

const std::string& ConsoleSocketPath() { return state.setup.socketPath; }

// SIGCHLD (an alert program ended) wakes the console's loop, which reaps it.
void InstallConsoleSignals() { CatchFatalSignals(EndBySignal); }

void ConsoleViewerOpen(int id, const std::string& name, bool utf8, const ViewerTransport* transport) {
  Front& front = state.fronts[id];
  ViewerStart(front.viewer, id, name, utf8, id == kTerminalFront);
  front.transport = transport;
}

void ConsoleViewerClose(int id) {
  const auto found = state.fronts.find(id);
  if (found == state.fronts.end()) return;
  ViewerBack(found->second.viewer);
  state.fronts.erase(found);
}

Viewer* ConsoleViewer(int id) {
  const auto found = state.fronts.find(id);
  return found == state.fronts.end() ? nullptr : &found->second.viewer;
}

void ConsoleBegin(const ConsoleSetup& setup) {
  state = State{};
  state.setup = setup;
  DoorsStart();
}

int RunConsole(const ConsoleSetup& setup) {
  ConsoleBegin(setup);
  AlertStart(setup.alert);
  const std::string trouble = SysopTerminalStart();
  if (!trouble.empty()) Note(trouble);
  ConsoleViewerOpen(kTerminalFront, "Terminal", SysopTerminalUtf8(), &kTerminal);
  while (!state.quit) {
    const std::string failed = AlertReap();
    if (!failed.empty()) Note("Alarm " + state.setup.alert + ": " + failed);
    DrawFronts(NowMs());
    const int keyFd = SysopTerminalKeyFd();
    const int outputFd = SysopTerminalOutputFd();
    if (state.listenRestsUntilMs <= NowMs()) LoopWant(state.setup.listenFd, true, false);
    LoopWant(keyFd, true, false);
    LoopWant(outputFd, false, true);
    DoorsWant();
    LoopWait(WaitMs(NowMs()));
    if (LoopEndSignal() != 0) break;
    const long long nowMs = NowMs();
    std::vector<DoorNews> news;
    DoorsHandleReady(nowMs, news);
    SysopTerminalFlush(outputFd >= 0 && LoopWritable(outputFd));
    DoorsExpire(nowMs, news);
    TakeNews(news, nowMs);
    NoteHeldRefusals(nowMs);
    const ConsoleFront* front = state.setup.front;
    if (front != nullptr && front->ready != nullptr) front->ready(nowMs);
    std::string keys;
    if (keyFd >= 0 && LoopReadable(keyFd) && !SysopTerminalReadKeys(keys)) state.quit = true;
    if (!SysopTerminalKeyPending()) {
      state.escapeAtMs = 0;
    } else if (state.escapeAtMs == 0) {
      state.escapeAtMs = nowMs + kKeyEscapeWaitMs;
    } else if (nowMs >= state.escapeAtMs) {
      // Nothing more came of the sequence: a lone ESC is the key.
      SysopTerminalExpireKeys(keys);
      state.escapeAtMs = 0;
    }
    ViewerKeys(Terminal(), keys);
    if (Terminal().quit) state.quit = true;
    if (LoopReadable(state.setup.listenFd)) AcceptDoors(nowMs);
  }
  DoorsCloseAll();
  state.fronts.clear();
  Write("\x1b[0m\x1b[2J\x1b[H");
  std::string bye;
  SysopTerminalOwn("sysopcon beendet.", bye);
  Write(bye + "\r\n");
  SysopTerminalDrain(kEndStallMs);
  SysopTerminalRestore();
  return 0;
}
