#include "sysopcon/doors.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "sysopcon/clean_text.h"
#include "sysopcon/console_loop.h"
#include "sysopcon/door_numbers.h"
#include "sysopcon/system_calls.h"

namespace {

struct State {
  std::vector<Door> doors;    // those that greeted: the table
  std::vector<Door> waiting;  // connections that have not greeted yet, oldest first
  int nextSerial = 1;
};
State state;

constexpr long long kGreetingWaitMs = 5000;
constexpr std::size_t kOutMax = 64 * 1024;
constexpr std::size_t kNameMax = 35;
constexpr int kPageSecondsMax = 32767;

void Flush(Door& door) {
  while (!door.out.empty()) {
    const ssize_t n = ConsoleSys().send(door.fd, door.out.data(), door.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      door.out.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;  // full, or gone: the door's end shows as the end of its input
  }
}

void Queue(Door& door, std::string_view bytes) {
  door.out.append(bytes);
  Flush(door);
}

void SetPhase(Door& door, CallPhase phase, long long nowMs) {
  door.phase = phase;
  door.phaseMs = nowMs;
}

// Gives one field more than there are separators, empty ones included, so an empty payload yields
// one empty field. The views point into the payload's bytes and last no longer than those.
std::vector<std::string_view> Fields(std::string_view payload) {
  std::vector<std::string_view> fields;
  while (true) {
    const std::size_t cut = payload.find(kFieldSeparator);
    fields.push_back(payload.substr(0, cut));
    if (cut == std::string_view::npos) return fields;
    payload.remove_prefix(cut + 1);
  }
}

// Gives -1 for empty text, a non-digit or more than six characters, and cuts a larger value down
// to `most`: with 32767, "40000" gives 32767 but "1234567" gives -1. The length limit keeps the
// sum within an int.
int SmallNumber(std::string_view text, int most) {
  if (text.empty() || text.size() > 6) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value > most ? most : value;
}

// Takes an event frame; false when it is none the protocol knows.
bool TakeEvent(Door& door, std::string_view payload, long long nowMs, std::vector<DoorNews>& news) {
  const std::vector<std::string_view> fields = Fields(payload);
  if (fields.size() != 3) return false;
  const std::string_view name = fields[0];
  std::string detail;  // what the news says beyond the event's name
  if (name == "door") {
    if (SmallNumber(fields[1], 99999999) < 0) return false;
    door.pid = std::string(fields[1]);
    door.node = CleanDoorText(fields[2], 5);
    if (door.number == 0) {
      std::vector<int> taken;
      for (const Door& other : state.doors) {
        if (&other != &door && other.number > 0) taken.push_back(other.number);
      }
      door.number = ChooseDoorNumber(door.node, taken);
    }
    if (door.node.empty()) door.node = door.pid;
  } else if (name == "call") {
    door.caller = CleanDoorText(fields[1], kNameMax);
    door.handle = CleanDoorText(fields[2], kNameMax);
    SetPhase(door, CallPhase::Reason, nowMs);
  } else if (name == "page" || name == "repeat") {
    const int seconds = fields[2].empty() ? 0 : SmallNumber(fields[2], kPageSecondsMax);
    if (seconds < 0) return false;
    door.reason = CleanDoorText(fields[1], 80);
    door.pageSeconds = seconds;
    door.pageEndsMs = nowMs + seconds * 1000LL;
    door.fresh = true;
    SetPhase(door, CallPhase::Paging, nowMs);
  } else if (name == "wait") {
    door.pageEndsMs = nowMs + door.pageSeconds * 1000LL;
  } else if (name == "answered" || name == "direct-chat") {
    SetPhase(door, CallPhase::Chat, nowMs);
  } else if (name == "declined" || name == "timed-out" || name == "caller-key") {
    SetPhase(door, CallPhase::NotAvailable, nowMs);
  } else if (name == "no-chat-time") {
    SetPhase(door, CallPhase::NoChatTime, nowMs);
  } else if (name == "reason-too-short" || name == "reason-entry-left" || name == "caller-left" ||
             name == "idle" || name == "chat-ended") {
    SetPhase(door, CallPhase::Closing, nowMs);
  } else if (name == "error" || name == "signal") {
    // The door stopped on a run-time error or a signal during the call.
    if (SmallNumber(fields[1], 255) < 0) return false;
    SetPhase(door, CallPhase::Closing, nowMs);
  } else if (name == "record-lost") {
    // A record the door could not write: its path and the DOS error, for a note.
    const int error = SmallNumber(fields[2], 255);
    if (error < 0) return false;
    detail = CleanDoorText(fields[1], 120) + " (Fehler " + std::to_string(error) + ")";
  } else if (name == "ended") {
    const int code = SmallNumber(fields[1], 255);
    if (code < 0) return false;
    door.exitCode = code;
    // A door ended by a signal names it second.
    if (!fields[2].empty()) {
      door.endSignal = SmallNumber(fields[2], 127);
      if (door.endSignal < 0) return false;
    }
    SetPhase(door, CallPhase::Closing, nowMs);
  } else {
    return false;
  }
  door.fresh = door.fresh && door.phase == CallPhase::Paging;
  if (door.phase != CallPhase::Chat) DoorChatEnd(door.chat);
  news.push_back({DoorNews::Kind::Event, door.serial, std::string(name), detail, -1});
  return true;
}

// The door's greeting: empty when it speaks a version of ours (then chosen into
// door.version), else why it is refused.
std::string Greeting(Door& door) {
  const int oldest = HelloVersion(door.frames.payload, true);
  if (oldest < 0) return "spricht kein Konsolenprotokoll";
  const int newest = HelloNewest(door.frames.payload);
  door.version = LinkVersionFor(oldest, newest);
  if (door.version < 0) {
    return "spricht Protokoll " + std::to_string(oldest) + (newest != oldest ? "-" + std::to_string(newest) : "") +
           ", diese Konsole " + std::to_string(kLinkOldest) + "-" + std::to_string(kLinkVersion);
  }
  return std::string();
}

// Takes what the door sent; an empty text, or why the door is closed.
std::string Take(Door& door, std::string_view bytes, long long nowMs, std::vector<DoorNews>& news) {
  bool screenChanged = false;
  while (!bytes.empty()) {
    char type = 0;
    const FrameStep step = FrameDecode(door.frames, bytes, type);
    if (step == FrameStep::More) break;
    if (step == FrameStep::Broken) {
      return door.greeted ? "fehlerhafter Rahmen" : "spricht kein Konsolenprotokoll (eine \xc3\xa4ltere T\xc3\xbcr?)";
    }
    if (type == kFrameHello) {
      std::string why = Greeting(door);
      if (!why.empty()) return why;
      if (static_cast<int>(state.doors.size()) >= kDoorsMax) return "schon " + std::to_string(kDoorsMax) + " T\xc3\xbcren";
      door.greeted = true;
      // A door of today's version tells its chat; an older one shows its screen only.
      door.chat.told = door.version >= kLinkChatVersion;
      if (door.chat.told) door.frames.allowed = "OEC";
      Queue(door, ConsoleHello(door.version));
      news.push_back({DoorNews::Kind::Attached, door.serial, std::string(), std::string(), -1});
    } else if (type == kFrameOutput) {
      DoorScreenFeed(door.screen, door.frames.payload);
      screenChanged = true;
    } else if (type == kFrameChat) {
      if (!DoorChatTake(door.chat, door.frames.payload)) return "fehlerhafter Rahmen";
      screenChanged = true;
    } else if (!TakeEvent(door, door.frames.payload, nowMs, news)) {
      return "unbekanntes Ereignis";
    }
  }
  if (screenChanged) news.push_back({DoorNews::Kind::Screen, door.serial, std::string(), std::string(), -1});
  return std::string();
}

std::string Who(const Door& door) {
  if (!door.greeted) return "T\xc3\xbcr " + std::to_string(door.peer.pid) + " von " + door.peer.user;
  std::string who = "Knoten " + door.node;
  if (!door.caller.empty()) who += " (" + door.caller + ")";
  return who;
}

// A serial that no door in the table has: the next one, from 1 again after the
// largest int (attaches of that many would take years; the count never overflows).
int NextSerial() {
  while (true) {
    const int serial = state.nextSerial;
    state.nextSerial = serial == std::numeric_limits<int>::max() ? 1 : serial + 1;
    const bool waits = std::any_of(state.waiting.begin(), state.waiting.end(),
                                   [&](const Door& door) { return door.serial == serial; });
    if (DoorIndex(serial) < 0 && !waits) return serial;
  }
}

void Remove(std::vector<Door>& list, int index) {
  LoopClose(list[static_cast<std::size_t>(index)].fd);
  list.erase(list.begin() + index);
}

}  // namespace

// Also sets the serial count back to 1, whereas DoorsCloseAll lets it run on.
void DoorsStart() { state = State{}; }

bool DoorsAdd(int fd, const Peer& peer, long long nowMs) {
  if (static_cast<int>(state.doors.size()) >= kDoorsMax) return false;
  // As many may wait for their greeting; one more ends the oldest of them that has had
  // its chance to greet (a wait of the loop), so that silent peers, however renewed,
  // never keep off a door that greets at once. Those accepted since the last wait stay:
  // one round's accepts are the most that the room grows by.
  if (static_cast<int>(state.waiting.size()) >= kDoorsMax) {
    const auto oldest = std::find_if(state.waiting.begin(), state.waiting.end(), [](const Door& door) { return door.heard; });
    if (oldest != state.waiting.end()) Remove(state.waiting, static_cast<int>(oldest - state.waiting.begin()));
  }
  Door door;
  door.serial = NextSerial();
  door.fd = fd;
  door.peer = peer;
  door.pid = std::to_string(peer.pid);
  door.node = door.pid;
  door.greetByMs = nowMs + kGreetingWaitMs;
  door.attachedMs = door.phaseMs = nowMs;
  FrameDecodeStart(door.frames, "OE");
  DoorScreenStart(door.screen);
  DoorChatStart(door.chat);
  state.waiting.push_back(std::move(door));
  return true;
}

int DoorsCount() { return static_cast<int>(state.doors.size()); }

const Door& DoorAt(int index) { return state.doors[static_cast<std::size_t>(index)]; }

int DoorIndex(int serial) {
  for (std::size_t i = 0; i < state.doors.size(); ++i) {
    if (state.doors[i].serial == serial) return static_cast<int>(i);
  }
  return -1;
}

void DoorsWant() {
  for (const Door& door : state.doors) LoopWant(door.fd, true, !door.out.empty());
  for (const Door& door : state.waiting) LoopWant(door.fd, true, !door.out.empty());
}

namespace {

void Handle(std::vector<Door>& list, int index, long long nowMs, std::vector<DoorNews>& news) {
  Door& door = list[static_cast<std::size_t>(index)];
  if (LoopWritable(door.fd)) Flush(door);
  std::string why;
  bool ended = false;
  if (LoopReadable(door.fd)) {
    char bytes[8192];
    const ssize_t got = ConsoleSys().recv(door.fd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (got > 0) {
      why = Take(door, std::string_view(bytes, static_cast<std::size_t>(got)), nowMs, news);
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      ended = true;
    }
  }
  if (why.empty() && door.out.size() > kOutMax) why = "nimmt nichts mehr an";
  if (!why.empty()) {
    news.push_back({DoorNews::Kind::Refused, door.serial, why, Who(door), door.exitCode});
  } else if (ended && door.greeted) {
    news.push_back({DoorNews::Kind::Ended, door.serial, std::string(), Who(door), door.exitCode, door.endSignal});
  } else if (ended) {
    news.push_back({DoorNews::Kind::Refused, door.serial, "ohne Gru\xc3\x9f getrennt", Who(door), -1});
  } else {
    return;
  }
  Remove(list, index);
}

}  // namespace

void DoorsHandleReady(long long nowMs, std::vector<DoorNews>& news) {
  // From the last door backwards: a door that leaves the table does not move the others.
  for (int i = DoorsCount() - 1; i >= 0; --i) Handle(state.doors, i, nowMs, news);
  for (int i = static_cast<int>(state.waiting.size()) - 1; i >= 0; --i) {
    state.waiting[static_cast<std::size_t>(i)].heard = true;
    Handle(state.waiting, i, nowMs, news);
  }
  // Those that have greeted take their places in the table, in the order they came.
  for (std::size_t i = 0; i < state.waiting.size();) {
    if (!state.waiting[i].greeted) {
      ++i;
      continue;
    }
    state.doors.push_back(std::move(state.waiting[i]));
    state.waiting.erase(state.waiting.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void DoorsExpire(long long nowMs, std::vector<DoorNews>& news) {
  for (int i = static_cast<int>(state.waiting.size()) - 1; i >= 0; --i) {
    const Door& door = state.waiting[static_cast<std::size_t>(i)];
    if (door.greetByMs > nowMs) continue;
    news.push_back({DoorNews::Kind::Refused, door.serial, "gr\xc3\xbc\xc3\x9ft nicht", Who(door), -1});
    Remove(state.waiting, i);
  }
}

long long DoorsNextDeadline() {
  long long next = -1;
  for (const Door& door : state.waiting) {
    if (next < 0 || door.greetByMs < next) next = door.greetByMs;
  }
  return next;
}

void DoorsSendKeys(int serial, std::string_view keys) {
  const int index = DoorIndex(serial);
  if (index < 0 || keys.empty()) return;
  Door& door = state.doors[static_cast<std::size_t>(index)];
  if (!door.greeted) return;
  std::string frames;
  while (!keys.empty()) {
    // Keys beyond one frame's limit are split over several frames, which are queued together and
    // so stay in order.
    const std::size_t piece = keys.size() < static_cast<std::size_t>(kFrameMax) ? keys.size() : kFrameMax;
    FrameAppend(frames, kFrameKeys, keys.substr(0, piece));
    keys.remove_prefix(piece);
  }
  Queue(door, frames);
}

void DoorsSeen(int serial) {
  const int index = DoorIndex(serial);
  if (index >= 0) state.doors[static_cast<std::size_t>(index)].fresh = false;
}

void DoorsCloseAll() {
  for (const Door& door : state.doors) LoopClose(door.fd);
  for (const Door& door : state.waiting) LoopClose(door.fd);
  state.doors.clear();
  state.waiting.clear();
}
