#pragma once
// The console socket's frames. Each frame is a type letter, its payload's length as
// four hexadecimal digits (upper case) and the payload, at most kFrameMax bytes. The
// first frame each way is the greeting, which names the protocol's version; a door's
// greeting is also a readable line for a console that predates the frames. Pure: the
// caller owns each decoder.

#include <cstdint>
#include <string>
#include <string_view>

// The protocol's version: a side that meets another version refuses it.
constexpr int kLinkVersion = 2;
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
};

// Parts an event frame's fields, the event's name first.
constexpr char kFieldSeparator = '\x1f';

// Appends one frame of `type` holding `payload` (at most kFrameMax bytes) to `out`.
void FrameAppend(std::string& out, char type, std::string_view payload);
// The door's greeting and the console's.
std::string DoorHello();
std::string ConsoleHello();
// The version that a greeting's payload names (a door's when `fromDoor`), -1 when the
// payload is not a greeting at all.
int HelloVersion(std::string_view payload, bool fromDoor);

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
