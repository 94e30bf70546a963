#include "sysopcon/session.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "sysopcon/alert.h"
#include "sysopcon/console_loop.h"
#include "sysopcon/door_screen.h"
#include "sysopcon/door_numbers.h"
#include "sysopcon/doors.h"
#include "sysopcon/listener.h"
#include "sysopcon/overview.h"
#include "sysopcon/sysop_terminal.h"
#include "terminal/key_decode.h"
#include "terminal/raw_mode.h"

namespace {

enum class View { Overview, Watch };

// The terminal's bell rings at most once a second, as a PC speaker's beep did.
constexpr long long kBellGapMs = 1000;
constexpr long long kRefusalGapMs = 1000;
// Connections taken at one wake, and how long the socket rests when a burst of them
// came from peers that are refused: a flood costs the console a bounded share of time,
// and doors still get in between.
constexpr int kAcceptsPerWake = 2 * kDoorsMax;
constexpr int kRefusalBurst = 16;
constexpr long long kListenRestMs = 10;

struct State {
  ConsoleSetup setup;
  View view = View::Overview;
  int watched = 0;     // the serial of the door shown
  bool taken = false;  // keys go to the watched door
  // The chosen row: its door's serial (0: none chosen yet, the first row counts), its
  // number and where it stood, kept when the door ends.
  int selectedSerial = 0;
  int selectedNumber = 0;
  int selectedAt = 0;
  NumberEntry typed;  // digits typed at the overview
  bool away = false;
  std::string note;
  int pageNoted = 0;      // the door whose page the note tells, 0: none
  bool toldHolder = false;  // row 25 of a 25-row terminal tells who holds the door
  bool overviewDirty = true;
  DoorScreen shown;    // what the terminal shows of the watched door
  bool quit = false;
  long long rungMs = -kBellGapMs;  // the terminal's last bell
  bool bellHeld = false;           // a bell came within a second of it, rung when that is over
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
constexpr int kScanUp = 72;
constexpr int kScanDown = 80;
constexpr long long kMinuteMs = 60000;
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

bool TerminalHolds() { return state.taken && ConsoleHolder(state.watched) == kTerminalFront; }

void FrontChanged() {
  if (state.setup.front != nullptr && state.setup.front->changed != nullptr) state.setup.front->changed();
}

// A 25-row terminal that watches a door another front holds is told so over the door's
// row 25 (its next Enter takes the door back); the row is the door's again after.
void TellHolder(int index) {
  const bool tell = state.view == View::Watch && !TerminalHolds() && ConsoleHolder(state.watched) > kTerminalFront;
  Cell* row = state.shown.cells[kScreenRows - 1];
  if (!tell) {
    if (!state.toldHolder) return;
    state.toldHolder = false;
    for (int column = 0; column < kScreenColumns; ++column) row[column].look.fg = 0xFF;  // no colour: drawn anew
    if (index >= 0) {
      std::string out;
      DoorScreenDraw(DoorAt(index).screen, state.shown, SysopTerminalUtf8(), out);
      Write(out);
    }
    return;
  }
  state.toldHolder = true;
  const std::string line = " Knoten " + DoorAt(index).node + ": h\xc3\xa4lt " + ConsoleHolderName(state.watched) +
                           ", Enter \xc3\xbc" "bernimmt, Strg-] zur\xc3\xbc" "ck";
  std::string out = "\x1b" "7\x1b[" + std::to_string(kScreenRows) + ";1H\x1b[0;1;7m";
  SysopTerminalOwn(FitColumns(line, kScreenColumns - 1), out);
  out += "\x1b[0m\x1b" "8";
  Write(out);
  // The door's own row 25 counts as shown: only a change of it draws over the line.
  for (int column = 0; column < kScreenColumns; ++column) row[column] = DoorAt(index).screen.cells[kScreenRows - 1][column];
}

// The line under the door's 25 rows, when the terminal has one.
void DrawStatus() {
  if (state.view != View::Watch) return;
  const int index = DoorIndex(state.watched);
  if (index < 0) return;
  if (SysopTerminalRows() <= kScreenRows) {
    TellHolder(index);
    return;
  }
  std::string line = "Knoten " + DoorAt(index).node + (TerminalHolds() ? ": \xc3\xbc" "bernommen, " : ": zusehen, Enter \xc3\xbc" "bernimmt, ");
  if (!TerminalHolds() && ConsoleHolder(state.watched) > kTerminalFront) line += "h\xc3\xa4lt: " + ConsoleHolderName(state.watched) + ", ";
  line += "Strg-] zur\xc3\xbc" "ck";
  if (!state.note.empty()) line += "  | " + state.note;
  std::string out = "\x1b" "7\x1b[" + std::to_string(kScreenRows + 1) + ";1H\x1b[0m\x1b[K\x1b[7m";
  SysopTerminalOwn(FitColumns(line, 80), out);
  out += "\x1b[0m\x1b" "8";
  Write(out);
}

void Note(const std::string& text) {
  state.note = text;
  state.pageNoted = 0;
  state.overviewDirty = true;
  DrawStatus();
  FrontChanged();
}

// "Abgewiesen: ..." notes: at once when the last was a second ago, else held back.
void RefusalNote(const std::string& text, long long nowMs) {
  if (nowMs - state.refusalNotedMs < kRefusalGapMs) {
    state.refusalHeld = text;
    ++state.refusalsHeld;
    return;
  }
  state.refusalNotedMs = nowMs;
  Note(text);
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

// Rings now, or once when a second since the last bell is over.
void Ring(long long nowMs) {
  state.bellHeld = nowMs - state.rungMs < kBellGapMs;
  if (state.bellHeld) return;
  state.rungMs = nowMs;
  Write("\a");
}

void RingHeldBell(long long nowMs) {
  if (state.bellHeld && nowMs - state.rungMs >= kBellGapMs) Ring(nowMs);
}

void ShowOverview() {
  if (state.view == View::Watch) ConsoleRelease(state.watched, kTerminalFront);
  state.view = View::Overview;
  state.taken = false;
  state.toldHolder = false;
  // What the last door left on the screen goes first.
  Write("\x1b[0m\x1b[2J\x1b[H");
  state.overviewDirty = true;
}

void Select(int index) {
  state.selectedSerial = DoorAt(index).serial;
  state.selectedNumber = DoorAt(index).number;
  state.selectedAt = index;
}

// The chosen row's index; -1 when its door has ended. Until the sysop chooses, the
// first door to come is the chosen one.
int SelectedIndex() {
  if (state.selectedSerial == 0) {
    if (DoorsCount() == 0) return -1;
    Select(0);
  }
  const int index = DoorIndex(state.selectedSerial);
  // Its number comes with the door's first event, after it attached.
  if (index >= 0) state.selectedNumber = DoorAt(index).number;
  return index;
}

void NoteGone(int number) {
  Note((number > 0 ? "Nr. " + std::to_string(number) : std::string("Die gew\xc3\xa4hlte T\xc3\xbcr")) +
       " ist nicht (mehr) da: nichts \xc3\xbc" "bernommen");
}

void Watch(int index, bool take) {
  const Door& door = DoorAt(index);
  state.view = View::Watch;
  state.watched = door.serial;
  state.taken = take;
  Select(index);
  if (take) {
    DoorsSeen(door.serial);
    ConsoleTake(door.serial, kTerminalFront, "Terminal");
  }
  DoorScreenUnknown(state.shown);
  state.toldHolder = false;
  state.shown.bells = door.screen.bells;
  // The overview hid the cursor; the door's screen shows it unless the door hid it.
  Write("\x1b[0m\x1b[2J\x1b[?25h");
  std::string out;
  DoorScreenDraw(door.screen, state.shown, SysopTerminalUtf8(), out);
  Write(out);
  DrawStatus();
}

void DrawWatched(long long nowMs) {
  const int index = DoorIndex(state.watched);
  if (index < 0) return;
  const bool lastRowChanged = state.toldHolder && !std::equal(std::begin(DoorAt(index).screen.cells[kScreenRows - 1]),
                                                              std::end(DoorAt(index).screen.cells[kScreenRows - 1]),
                                                              std::begin(state.shown.cells[kScreenRows - 1]));
  std::string out;
  DoorScreenDraw(DoorAt(index).screen, state.shown, SysopTerminalUtf8(), out);
  Write(out);
  if (lastRowChanged) DrawStatus();
  if (DoorScreenTakeBell(DoorAt(index).screen, state.shown)) Ring(nowMs);
}

// The view drawn whole again.
void Redraw() {
  const int index = state.view == View::Watch ? DoorIndex(state.watched) : -1;
  if (index >= 0) {
    Watch(index, state.taken);
  } else {
    ShowOverview();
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
        state.overviewDirty = true;
        break;
      case DoorNews::Kind::Screen:
        if (state.view == View::Watch && item.serial == state.watched) DrawWatched(nowMs);
        break;
      case DoorNews::Kind::Event: {
        state.overviewDirty = true;
        if (index < 0) break;
        const Door& door = DoorAt(index);
        if (item.event == "page" || item.event == "repeat") {
          // A caller who paged a short while ago is shown without the bell.
          if (!state.away && item.event == "page") Ring(nowMs);
          Note("Knoten " + door.node + " ruft" + (state.away ? " (abwesend, abgelehnt): " : ": ") + door.reason);
          state.pageNoted = door.serial;
          if (state.view == View::Watch && TerminalHolds() && state.watched == door.serial) DoorsSeen(door.serial);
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
    if ((item.kind == DoorNews::Kind::Refused || item.kind == DoorNews::Kind::Ended) && state.view == View::Watch &&
        item.serial == state.watched) {
      ShowOverview();
    }
    if (item.kind == DoorNews::Kind::Refused || item.kind == DoorNews::Kind::Ended) state.holds.erase(item.serial);
  }
}

void AcceptDoors(long long nowMs) {
  Peer peer;
  int fd;
  int refused = 0;
  for (int taken = 0; taken < kAcceptsPerWake && (fd = ListenerAccept(state.setup.listenFd, peer)) >= 0; ++taken) {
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
}

// Keys of the overview. PC key bytes: an extended key is 0 and its scan code, and the
// scan code is never read as a character.
void OverviewKeys(const std::string& keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto key = static_cast<unsigned char>(keys[i]);
    if (key == 0) {
      if (++i >= keys.size()) break;
      const auto scan = static_cast<unsigned char>(keys[i]);
      state.typed.digits.clear();
      if (DoorsCount() > 0 && (scan == kScanUp || scan == kScanDown)) {
        // From the chosen row, or from where it stood when its door has ended.
        int at = SelectedIndex();
        const bool gone = at < 0;
        if (gone) at = std::min(state.selectedAt, DoorsCount() - 1);
        if (!gone && scan == kScanUp && at > 0) --at;
        if (!gone && scan == kScanDown && at + 1 < DoorsCount()) ++at;
        Select(at);
      }
      state.overviewDirty = true;
      continue;
    }
    // A row is taken by its number, which it keeps while it is shown.
    std::vector<int> numbers;
    for (int d = 0; d < DoorsCount(); ++d) numbers.push_back(DoorAt(d).number);
    int number = 0;
    const NumberStep step = NumberKey(state.typed, static_cast<char>(key), numbers, number);
    const int selected = SelectedIndex();
    if (step == NumberStep::Take) {
      const auto row = std::find(numbers.begin(), numbers.end(), number);
      Watch(static_cast<int>(row - numbers.begin()), true);
    } else if (step == NumberStep::Gone) {
      NoteGone(number);
    } else if (step == NumberStep::Wait) {
      Note("Nr. " + state.typed.digits + "_ (weiter mit Enter)");
    } else if ((key == '\r' || key == ' ') && selected < 0 && state.selectedSerial != 0) {
      NoteGone(state.selectedNumber);
    } else if (key == '\r' && selected >= 0) {
      Watch(selected, true);
    } else if (key == ' ' && selected >= 0) {
      Watch(selected, false);
    } else if (key == 'a' || key == 'A') {
      ConsoleSetAway(!state.away);
    } else if (key == 'q' || key == 'Q' || key == 3) {
      state.quit = true;
      return;
    }
    // The keys after a choice belong to the door then.
    if (state.view == View::Watch) {
      if (TerminalHolds()) DoorsSendKeys(state.watched, std::string_view(keys).substr(i + 1));
      return;
    }
  }
}

void WatchKeys(const std::string& keys) {
  std::string toDoor;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const char key = keys[i];
    if (key == 0) {
      toDoor += key;
      if (i + 1 < keys.size()) toDoor += keys[++i];
      continue;
    }
    if (key == kOverviewKey) {
      if (TerminalHolds()) DoorsSendKeys(state.watched, toDoor);
      ShowOverview();
      OverviewKeys(keys.substr(i + 1));
      return;
    }
    if (!TerminalHolds() && key == '\r') {
      state.taken = true;
      DoorsSeen(state.watched);
      ConsoleTake(state.watched, kTerminalFront, "Terminal");
      continue;
    }
    toDoor += key;
  }
  if (TerminalHolds()) DoorsSendKeys(state.watched, toDoor);
}

void HandleKeys(const std::string& keys) {
  if (keys.empty()) return;
  if (state.view == View::Watch) {
    WatchKeys(keys);
  } else {
    OverviewKeys(keys);
  }
}

// How long the wait may sleep: for the rest of a key sequence, a page's seconds, the
// overview's minutes, a door's greeting; -1 when nothing changes by itself.
int WaitMs(long long nowMs) {
  long long next = -1;
  auto take = [&](long long at) {
    if (at >= 0 && (next < 0 || at < next)) next = at;
  };
  if (state.escapeAtMs > 0) take(state.escapeAtMs);
  take(DoorsNextDeadline());
  if (state.refusalsHeld > 0) take(state.refusalNotedMs + kRefusalGapMs);
  if (state.bellHeld) take(state.rungMs + kBellGapMs);
  if (state.listenRestsUntilMs > nowMs) take(state.listenRestsUntilMs);
  take(SysopTerminalStallAt() > 0 ? SysopTerminalStallAt() : -1);
  if (state.view == View::Overview && DoorsCount() > 0) {
    bool paging = false;
    for (int i = 0; i < DoorsCount(); ++i) paging = paging || DoorAt(i).phase == CallPhase::Paging;
    take(paging ? nowMs - nowMs % 1000 + 1000 : nowMs - nowMs % kMinuteMs + kMinuteMs);
  }
  if (state.setup.front != nullptr && state.setup.front->deadline != nullptr) take(state.setup.front->deadline(nowMs));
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
  if (front != kTerminalFront && state.view == View::Watch && state.watched == serial) state.taken = false;
  DrawStatus();
  FrontChanged();
}

void ConsoleRelease(int serial, int front) {
  if (ConsoleHolder(serial) != front) return;
  state.holds.erase(serial);
  DrawStatus();
  FrontChanged();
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

int RunConsole(const ConsoleSetup& setup) {
  state = State{};
  state.setup = setup;
  DoorsStart();
  AlertStart(setup.alert);
  SysopTerminalStart();
  ShowOverview();
  long long lastTick = NowMs();
  while (!state.quit) {
    const std::string failed = AlertReap();
    if (!failed.empty()) Note("Alarm " + state.setup.alert + ": " + failed);
    if (state.view == View::Overview && state.overviewDirty) {
      std::string out;
      OverviewDraw({state.setup.socketPath, state.away, SelectedIndex(), state.note, NowMs()}, out);
      Write(out);
      state.overviewDirty = false;
    }
    const ConsoleFront* front = state.setup.front;
    if (front != nullptr && front->flush != nullptr) front->flush(NowMs());
    const int keyFd = SysopTerminalKeyFd();
    const int outputFd = SysopTerminalOutputFd();
    if (state.listenRestsUntilMs <= NowMs()) LoopWant(state.setup.listenFd, true, false);
    LoopWant(keyFd, true, false);
    LoopWant(outputFd, false, true);
    DoorsWant();
    LoopWait(WaitMs(NowMs()));
    const long long nowMs = NowMs();
    if (nowMs / 1000 != lastTick / 1000) state.overviewDirty = true;
    lastTick = nowMs;
    std::vector<DoorNews> news;
    DoorsHandleReady(nowMs, news);
    // A terminal that stalled took nothing of a while's output: its view comes anew.
    if (SysopTerminalFlush(outputFd >= 0 && LoopWritable(outputFd), nowMs)) Redraw();
    DoorsExpire(nowMs, news);
    TakeNews(news, nowMs);
    NoteHeldRefusals(nowMs);
    RingHeldBell(nowMs);
    if (front != nullptr && front->news != nullptr && !news.empty()) front->news(news, nowMs);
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
    HandleKeys(keys);
    if (LoopReadable(state.setup.listenFd)) AcceptDoors(nowMs);
  }
  DoorsCloseAll();
  Write("\x1b[0m\x1b[2J\x1b[H");
  std::string bye;
  SysopTerminalOwn("sysopcon beendet.", bye);
  Write(bye + "\r\n");
  SysopTerminalDrain(kEndStallMs);
  SysopTerminalRestore();
  return 0;
}
