#pragma once
// The console socket's frames. Each frame is a type letter, its payload's length as
// four hexadecimal digits (upper case) and the payload, at most kFrameMax bytes. The
// first frame each way is the greeting: the door's names the versions it speaks (the
// oldest first, so that a console of that version takes it as its own), the console
// answers with the one that both speak, and the door sends only that version's frames.
// A door's greeting is also a readable line for a console that predates the frames.
// Pure: the caller owns each decoder.

#include <cstdint>
#include <string>
#include <string_view>

// The protocol's newest version, and the oldest that both sides still speak: a side
// that meets no version in between refuses the other.
constexpr int kLinkVersion = 3;
constexpr int kLinkOldest = 2;
// The version from which a door tells the chat's text (kFrameChat).
constexpr int kLinkChatVersion = 3;
// The largest payload of one frame.
constexpr int kFrameMax = 4096;
// A frame's header: the type letter and four hexadecimal digits of length.
constexpr int kFrameHeader = 5;

// The frames' type letters.
enum FrameType : char {
  kFrameHello = 'V',   // both ways, first: the version
  kFrameOutput = 'O',  // door to console: local screen bytes
  kFrameEvent = 'E',   // door to console: what the call does, fields apart by kFieldSeparator
  kFrameKeys = 'K',    // console to door: PC key bytes
  kFrameChat = 'C',    // door to console, from kLinkChatVersion: the chat's text, a side letter first
};

// The chat frame's side letters; the bytes after one are code page 437 characters,
// kChatBackspace (the side's last character taken back) and kChatLineEnd.
constexpr char kChatSysop = 'S';
constexpr char kChatCaller = 'U';
constexpr char kChatBackspace = 8;
constexpr char kChatLineEnd = 13;

// Parts an event frame's fields, the event's name first.
constexpr char kFieldSeparator = '\x1f';

// Appends one frame of `type` holding `payload` (at most kFrameMax bytes) to `out`.
void FrameAppend(std::string& out, char type, std::string_view payload);
// The door's greeting (the versions kLinkOldest to kLinkVersion) and the console's
// (the version it chose).
std::string DoorHello();
std::string ConsoleHello(int version = kLinkVersion);
// The version that a greeting's payload names first (a door's when `fromDoor`), -1 when
// the payload is not a greeting at all.
int HelloVersion(std::string_view payload, bool fromDoor);
// The newest version that a door's greeting offers ("2" or "2-3"), -1 when it is none.
int HelloNewest(std::string_view payload);
// The version that a console speaks with a door offering `oldest` to `newest`: the
// newest both speak, -1 when there is none.
int LinkVersionFor(int oldest, int newest);

// One direction's frames as they arrive. `allowed` names the types that the other side
// may send after its greeting.
struct FrameDecoder {
  std::string_view allowed;
  bool greeted = false;   // the greeting has come
  bool failed = false;    // the stream broke the rules; nothing more is taken
  std::uint8_t have = 0;  // header bytes held
  char header[kFrameHeader] = {};
  int need = 0;           // payload bytes still to come
  std::string payload;     // the frame being taken, whole when FrameDecode says Frame
};

// What FrameDecode ended on: the bytes ran out, a frame is whole, the stream broke.
enum class FrameStep { More, Frame, Broken };

// Sets `decoder` up for a new connection: no greeting yet, `allowed` as above. Called
// by the door's console socket and by sysopcon for each door.
void FrameDecodeStart(FrameDecoder& decoder, std::string_view allowed);
// Takes bytes from `bytes` (advancing it) until one frame is whole (its type in `type`,
// its payload in decoder.payload), the bytes run out, or the stream breaks the rules:
// a first frame that is no greeting, a second greeting, an unknown type, a length that
// is not four hexadecimal digits or exceeds kFrameMax.
FrameStep FrameDecode(FrameDecoder& decoder, std::string_view& bytes, char& type);
