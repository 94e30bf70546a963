#pragma once
// The doors attached to the console: each one's connection and frames, its screen, and
// what its call does as its events tell. A door that breaks the protocol, or greets
// with another version, or not at all, is closed; the others go on. Bytes for a door
// that cannot take them at once wait in its bounded queue: a door that takes nothing
// is closed. A connection is a door of the table only once it has greeted. State: the
// table of doors, the connections waiting for their greeting, the next serial number.

#include <string>
#include <vector>

#include "console_link/console_frame.h"
#include "sysopcon/door_chat.h"
#include "sysopcon/door_screen.h"
#include "sysopcon/listener.h"

// The most doors the console keeps at once (one more is refused at its greeting), and
// the most connections waiting for their greeting beside them.
constexpr int kDoorsMax = 64;

// What a door's call does, as its events tell (StartUp until the call begins).
enum class CallPhase { StartUp, NoChatTime, Reason, Paging, Chat, NotAvailable, Closing };

// One attached door; the table's entries are read through DoorAt.
struct Door {
  int serial = 0;  // not reused while the console runs (before 2^31 attaches)
  int fd = -1;     // the connection, the table's to close
  Peer peer;       // who the kernel says is at the other end
  FrameDecoder frames;
  bool greeted = false;      // its greeting has come, with a version we speak
  int version = 0;           // the version chosen with it
  long long greetByMs = 0;   // when it is closed if it has not greeted
  bool heard = false;        // a wait of the loop has looked at it (before its greeting)
  DoorScreen screen;         // its local screen, from its output frames
  DoorChat chat;             // its chat as text, from its chat frames (a door that tells it)
  std::string pid;   // the door's own process id, as it says (a relay hides the peer's)
  std::string node;  // DOOR_NODE, or the process id
  int number = 0;    // the row's number, the key that takes it (0 until the door says its node)
  std::string caller;  // the caller's name, handle and page reason, made clean
  std::string handle;
  std::string reason;
  CallPhase phase = CallPhase::StartUp;
  long long phaseMs = 0;     // when the phase began
  long long attachedMs = 0;  // when the door attached
  int pageSeconds = 0;     // the wait's length, as the page said
  long long pageEndsMs = 0;
  bool fresh = false;  // a page that the sysop has not looked at yet
  int exitCode = -1;   // as the door's "ended" event said, -1 before it
  int endSignal = -1;  // the signal that ended it, as "ended" said, -1 for none
  std::string out;     // bytes still to go to the door
};

// What happened at a door, for the console to show and to alert about.
struct DoorNews {
  enum class Kind { Attached, Refused, Event, Screen, Ended };
  Kind kind;
  int serial;
  std::string event;  // Event: the event's name; Refused: why
  std::string who;    // Refused and Ended: the door in words; Event "record-lost": the path and error
  int exitCode = -1;  // Ended: as the door said, -1 when it did not
  int signal = -1;    // Ended: the signal that ended the door, -1 for none
};

// Forgets every door (the descriptors are the caller's to have closed).
void DoorsStart();
// Takes the connection of an accepted door, to wait for its greeting; false (and
// nothing taken) when the table is full. With as many waiting already, the oldest of
// them is closed.
bool DoorsAdd(int fd, const Peer& peer, long long nowMs);
// The doors in the table, 0 to DoorsCount() - 1, in the order they greeted.
int DoorsCount();
const Door& DoorAt(int index);
// The index of the door `serial`, -1 when it is gone.
int DoorIndex(int serial);
// Tells the console's loop what to wait for at each door: its input, and room for what
// waits to go to it.
void DoorsWant();
// Handles what the loop's last wait found at the doors and appends what happened. A
// door that ended or broke the rules is closed and leaves the table.
void DoorsHandleReady(long long nowMs, std::vector<DoorNews>& news);
// Closes the doors that have not greeted in time.
void DoorsExpire(long long nowMs, std::vector<DoorNews>& news);
// The earliest greeting deadline, -1 when none is open.
long long DoorsNextDeadline();
// Sends PC key bytes to door `serial`.
void DoorsSendKeys(int serial, std::string_view keys);
// The sysop has looked at door `serial`'s page.
void DoorsSeen(int serial);
// Closes every door.
void DoorsCloseAll();
