/*
 * Writes the frames and greetings of the console link and takes them apart again. A greeting
 * travels as an ordinary frame; HelloVersion and HelloNewest read its numbers, from which
 * LinkVersionFor picks the common version. FrameDecode keeps a half-received header or payload in
 * the caller's decoder, so a frame may arrive in several pieces; FrameDecodeStart has to run
 * before the first piece of a connection.
 */
#include "console_link/console_frame.h"

namespace {

// A door's greeting starts with a carriage return: a console that shows it as screen
// bytes overwrites the frame's header with the line that follows.
constexpr std::string_view kDoorHelloText = "\rsysopcon-Protokoll ";
// \x81 is the u-umlaut of code page 437; the r after it is no hexadecimal digit, so the escape
// ends there.
constexpr std::string_view kDoorHelloTail = ": diese Konsole ist zu alt f\x81r die T\x81r\r\n";
constexpr std::string_view kConsoleHelloText = "sysopcon-Protokoll ";
constexpr char kHex[] = "0123456789ABCDEF";

// The decimal number at the start of `text` (at most six digits), -1 without one; the
// digits are taken off.
int LeadingNumber(std::string_view& text) {
  int value = 0;
  std::size_t digits = 0;
  // Six digits cannot overflow an int; "1234567" gives 123456 and leaves the 7 in the text.
  while (digits < text.size() && digits < 6 && text[digits] >= '0' && text[digits] <= '9') {
    value = value * 10 + (text[digits] - '0');
    ++digits;
  }
  text.remove_prefix(digits);
  return digits == 0 ? -1 : value;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void FrameAppend(std::string& out, char type, std::string_view payload) {
  const std::size_t length = payload.size() > kFrameMax ? kFrameMax : payload.size();
  out.push_back(type);
  // Highest digit first: a length of 300 is written as 012C.
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(length >> shift) & 0xF]);
  out.append(payload.substr(0, length));
}

std::string DoorHello() {
  std::string out;
  FrameAppend(out, kFrameHello,
              std::string(kDoorHelloText) + std::to_string(kLinkOldest) + "-" + std::to_string(kLinkVersion) +
                  std::string(kDoorHelloTail));
  return out;
}

std::string ConsoleHello(int version) {
  std::string out;
  FrameAppend(out, kFrameHello, std::string(kConsoleHelloText) + std::to_string(version));
  return out;
}

int HelloVersion(std::string_view payload, bool fromDoor) {
  const std::string_view text = fromDoor ? kDoorHelloText : kConsoleHelloText;
  if (!payload.starts_with(text)) return -1;
  payload.remove_prefix(text.size());
  return LeadingNumber(payload);
}

int HelloNewest(std::string_view payload) {
  if (!payload.starts_with(kDoorHelloText)) return -1;
  payload.remove_prefix(kDoorHelloText.size());
  const int oldest = LeadingNumber(payload);
  if (oldest < 0 || !payload.starts_with('-')) return oldest;
  payload.remove_prefix(1);
  const int newest = LeadingNumber(payload);
  // With no number after the dash, or a smaller one, the oldest version stands for both: "2-"
  // gives 2.
  return newest < oldest ? oldest : newest;
}

int LinkVersionFor(int oldest, int newest) {
  if (oldest < 0 || oldest > kLinkVersion || newest < kLinkOldest) return -1;
  // An offer of 2 to 5 gives 3, one of 2 to 2 gives 2.
  return newest < kLinkVersion ? newest : kLinkVersion;
}

void FrameDecodeStart(FrameDecoder& decoder, std::string_view allowed) {
  decoder = FrameDecoder{};
  // Only a view is kept, so the letters must outlive the decoder's use.
  decoder.allowed = allowed;
}

FrameStep FrameDecode(FrameDecoder& decoder, std::string_view& bytes, char& type) {
  // Once a header is wrong, the start of the next frame is unknown, so the failure lasts until
  // FrameDecodeStart.
  if (decoder.failed) return FrameStep::Broken;
  while (!bytes.empty()) {
    if (decoder.have < kFrameHeader) {
      decoder.header[decoder.have++] = bytes.front();
      bytes.remove_prefix(1);
      if (decoder.have == 1) {
        const char first = decoder.header[0];
        // Checked on the first byte, so a wrong stream is refused without waiting for its length
        // digits.
        const bool known = decoder.greeted ? decoder.allowed.find(first) != std::string_view::npos
                                           : first == kFrameHello;
        if (!known) {
          decoder.failed = true;
          return FrameStep::Broken;
        }
      }
      if (decoder.have < kFrameHeader) continue;
      int length = 0;
      for (int i = 1; i < kFrameHeader; ++i) {
        const int digit = HexValue(decoder.header[i]);
        if (digit < 0) {
          decoder.failed = true;
          return FrameStep::Broken;
        }
        length = length * 16 + digit;
      }
      if (length > kFrameMax) {
        decoder.failed = true;
        return FrameStep::Broken;
      }
      decoder.need = length;
      // Cleared here and not when a frame is returned, so the caller can still read the payload
      // after FrameStep::Frame.
      decoder.payload.clear();
    } else {
      const std::size_t take = bytes.size() < static_cast<std::size_t>(decoder.need) ? bytes.size()
                                                                                      : static_cast<std::size_t>(decoder.need);
      decoder.payload.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      decoder.need -= static_cast<int>(take);
    }
    // Tested after the header too, so a frame of length 0 is whole without another byte.
    if (decoder.have == kFrameHeader && decoder.need == 0) {
      type = decoder.header[0];
      decoder.have = 0;
      decoder.greeted = true;
      // Bytes of later frames stay in `bytes`; the caller gets them by calling again until More.
      return FrameStep::Frame;
    }
  }
  return FrameStep::More;
}
