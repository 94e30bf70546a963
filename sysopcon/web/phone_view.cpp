/*
 * Builds the page's JSON by hand from the door table and a door's chat, and trims a browser's name
 * for itself. Text values go through PhoneJson, while numbers and true or false are written bare.
 * The chat is sent in steps: the caller keeps `seenDoor` and `seen` between calls, and they decide
 * what the next call leaves out.
 */
#include "sysopcon/web/phone_view.h"

#include "sysopcon/clean_text.h"
#include "sysopcon/doors.h"
#include "sysopcon/overview.h"
#include "sysopcon/session.h"

std::string PhoneJson(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      static const char* const kHex = "0123456789abcdef";
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string PhoneDoorsJson(long long nowMs) {
  std::string out = "[";
  for (int i = 0; i < DoorsCount(); ++i) {
    const Door& door = DoorAt(i);
    // Whole minutes, rounded down: 3900000 ms are 65 minutes, shown as "1:05".
    const long long minutes = (nowMs - door.attachedMs) / 60000;
    const std::string since =
        std::to_string(minutes / 60) + ":" + (minutes % 60 < 10 ? "0" : "") + std::to_string(minutes % 60);
    if (i > 0) out += ',';
    out += "{\"id\":" + std::to_string(door.serial) + ",\"nr\":" + std::to_string(door.number) +
           ",\"node\":" + PhoneJson(door.node) + ",\"caller\":" + PhoneJson(door.caller) +
           ",\"handle\":" + PhoneJson(door.handle) + ",\"state\":" + PhoneJson(OverviewPhase(i, nowMs)) +
           ",\"since\":" + PhoneJson(since) + ",\"reason\":" + PhoneJson(door.reason) +
           ",\"paging\":" + (door.phase == CallPhase::Paging ? "true" : "false") +
           ",\"fresh\":" + (door.fresh ? "true" : "false") + ",\"chat\":" + (door.chat.told ? "true" : "false") +
           ",\"holder\":" + PhoneJson(ConsoleHolderName(door.serial)) + "}";
  }
  return out + "]";
}

std::string PhoneChatJson(const Door& door, int& seenDoor, std::uint64_t& seen) {
  const bool whole = seenDoor != door.serial;
  // Returns before the marks are touched, so they still stand for what was last sent.
  if (!whole && door.chat.revision <= seen) return std::string();
  std::string out = "{\"door\":" + std::to_string(door.serial) + ",\"whole\":" + (whole ? "true" : "false") +
                    ",\"told\":" + (door.chat.told ? "true" : "false") + ",\"up\":" + (door.chat.up ? "true" : "false") +
                    ",\"lines\":[";
  bool first = true;
  for (std::size_t i = 0; i < door.chat.lines.size(); ++i) {
    const ChatLine& line = door.chat.lines[i];
    if (!whole && line.revision <= seen) continue;
    if (!first) out += ',';
    first = false;
    // The number is the line's index plus `first`: with `first` at 100, the third line is 102 even
    // when the lines before it are skipped.
    out += "{\"n\":" + std::to_string(door.chat.first + i) + ",\"sysop\":" + (line.sysop ? "true" : "false") +
           ",\"open\":" + (line.open ? "true" : "false") + ",\"text\":" + PhoneJson(CleanDoorText(line.text, 4096)) + "}";
  }
  seenDoor = door.serial;
  seen = door.chat.revision;
  return out + "]}";
}

std::string PhoneFrontLabel(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                      c == '.' || c == '-' || c == '/' || c == ',';
    // Unfit characters are dropped, not replaced, and blanks are kept only singly and after other
    // text: "  a(b  c" becomes "ab c".
    if (!fits || (c == ' ' && (out.empty() || out.back() == ' '))) continue;
    if (out.size() == 40) break;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}
