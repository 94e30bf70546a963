#include "terminal/key_decode.h"


namespace {

enum Phase : std::uint8_t { kIdle, kEscape, kCsi, kSs3, kLinuxConsole, kUtf8 };

// PC scan codes of the extended keys.
constexpr std::uint8_t kUp = 72, kDown = 80, kLeft = 75, kRight = 77, kHome = 71, kEnd = 79,
                       kPageUp = 73, kPageDown = 81, kInsert = 82, kDelete = 83, kF1 = 59,
                       kF6 = 64, kF11 = 133, kF12 = 134, kShiftTab = 15;
// The scan codes of the letter keys, A to Z, that Alt and a letter gave.
constexpr std::uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                          49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// The scan code of Alt and `byte`, 0 when `byte` is no letter. With Shift it is the same.
std::uint8_t AltLetterScan(std::uint8_t byte) {
  if (byte >= 'a' && byte <= 'z') return kLetterScan[byte - 'a'];
  if (byte >= 'A' && byte <= 'Z') return kLetterScan[byte - 'A'];
  return 0;
}

int Extended(std::uint8_t scan, std::uint8_t* keys) {
  if (scan == 0) return 0;
  keys[0] = 0;
  keys[1] = scan;
  return 2;
}

// The sequence's first parameter, -1 when there is none; -2 when the parameters hold
// anything but digits and ';' (private replies, mouse reports: no key).
int FirstParameter(const KeyDecoder& decoder) {
  int value = -1;
  bool first = true;
  for (int i = 0; i < decoder.length; ++i) {
    std::uint8_t c = decoder.held[i];
    if (c == ';') {
      first = false;
    } else if (c >= '0' && c <= '9') {
      if (first) value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 1000) value = 1000;
    } else {
      return -2;
    }
  }
  return value;
}

std::uint8_t TildeKey(int number) {
  switch (number) {
    case 1: case 7: return kHome;
    case 2: return kInsert;
    case 3: return kDelete;
    case 4: case 8: return kEnd;
    case 5: return kPageUp;
    case 6: return kPageDown;
    case 23: return kF11;
    case 24: return kF12;
    default: break;
  }
  if (number >= 11 && number <= 15) return static_cast<std::uint8_t>(kF1 + number - 11);
  if (number >= 17 && number <= 21) return static_cast<std::uint8_t>(kF6 + number - 17);
  return 0;
}

// The keys that end in a letter, the same after CSI and SS3.
std::uint8_t LetterKey(std::uint8_t final) {
  switch (final) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': case 'Q': case 'R': case 'S': return static_cast<std::uint8_t>(kF1 + final - 'P');
    default: return 0;
  }
}

std::uint8_t SequenceKey(const KeyDecoder& decoder, std::uint8_t final) {
  if (decoder.overlong) return 0;
  int first = FirstParameter(decoder);
  if (first == -2) return 0;
  if (decoder.phase == kCsi && final == '~') return TildeKey(first);
  if (decoder.phase == kCsi && final == 'Z' && first < 0) return kShiftTab;
  // A letter key takes no number of its own; "1;5" and the like only add modifiers.
  if (first > 1 && decoder.phase == kCsi) return 0;
  return LetterKey(final);
}

int IdleByte(KeyDecoder& decoder, std::uint8_t byte, std::uint8_t* keys) {
  if (byte == 27) {
    decoder.phase = kEscape;
    return 0;
  }
  if (byte == 13 || byte == 10) {
    keys[0] = 13;
    return 1;
  }
  if (byte == 127 || byte == 8) {
    keys[0] = 8;
    return 1;
  }
  // Ctrl-@ on the PC keyboard gave 0 and scan code 3.
  if (byte == 0) return Extended(3, keys);
  if (byte < 128 || !decoder.utf8) {
    keys[0] = byte;
    return 1;
  }
  // A stray continuation or an invalid lead byte gives no key.
  if (Utf8ToCp437(decoder.text, byte) == kUtf8More) decoder.phase = kUtf8;
  return 0;
}

void StartSequence(KeyDecoder& decoder, Phase phase) {
  decoder.phase = phase;
  decoder.length = 0;
  decoder.overlong = false;
}

}  // namespace

void KeyDecodeStart(KeyDecoder& decoder, bool utf8) {
  decoder = KeyDecoder{};
  decoder.utf8 = utf8;
}

int KeyDecodeByte(KeyDecoder& decoder, std::uint8_t byte, std::uint8_t* keys) {
  switch (decoder.phase) {
    case kEscape:
      if (byte == '[') {
        StartSequence(decoder, kCsi);
        return 0;
      }
      if (byte == 'O') {
        StartSequence(decoder, kSs3);
        return 0;
      }
      // Alt and a letter: the terminal sends ESC and the letter together.
      if (AltLetterScan(byte) != 0) {
        decoder.phase = kIdle;
        return Extended(AltLetterScan(byte), keys);
      }
      // Esc pressed on its own, quickly followed by another key.
      keys[0] = 27;
      if (byte == 27) return 1;
      decoder.phase = kIdle;
      return 1 + IdleByte(decoder, byte, keys + 1);
    case kCsi:
    case kSs3:
      if (decoder.phase == kCsi && decoder.length == 0 && byte == '[') {
        decoder.phase = kLinuxConsole;
        return 0;
      }
      if (byte >= 0x20 && byte <= 0x3F) {
        if (decoder.length < sizeof decoder.held) {
          decoder.held[decoder.length++] = byte;
        } else {
          decoder.overlong = true;
        }
        return 0;
      }
      if (byte >= 0x40 && byte <= 0x7E) {
        int n = Extended(SequenceKey(decoder, byte), keys);
        decoder.phase = kIdle;
        return n;
      }
      break;  // a broken sequence is dropped; the byte counts on its own
    case kLinuxConsole:
      decoder.phase = kIdle;
      if (byte >= 'A' && byte <= 'E') return Extended(static_cast<std::uint8_t>(kF1 + byte - 'A'), keys);
      if (byte >= 0x40 && byte <= 0x7E) return 0;
      break;
    case kUtf8: {
      const int code = Utf8ToCp437(decoder.text, byte);
      if (code == kUtf8More) return 0;
      if (code == kUtf8Cut) break;  // a character cut short is dropped
      decoder.phase = kIdle;
      if (code < 0) return 0;  // no character, or none the door can take
      keys[0] = static_cast<std::uint8_t>(code);
      return 1;
    }
    default:
      break;
  }
  decoder.phase = kIdle;
  return IdleByte(decoder, byte, keys);
}

bool KeyDecodePending(const KeyDecoder& decoder) { return decoder.phase != kIdle; }

int KeyDecodeExpire(KeyDecoder& decoder, std::uint8_t* keys) {
  const bool loneEscape = decoder.phase == kEscape;
  // ESC O with nothing after it is no cursor key but Alt and O.
  const bool altO = decoder.phase == kSs3 && decoder.length == 0 && !decoder.overlong;
  decoder.phase = kIdle;
  decoder.text = Utf8Reader{};
  if (altO) return Extended(AltLetterScan('O'), keys);
  if (!loneEscape) return 0;
  keys[0] = 27;
  return 1;
}

void KeyDecodeText(KeyDecoder& decoder, std::string_view bytes, std::string& out) {
  std::uint8_t keys[kKeyDecodeMaxOut];
  for (char c : bytes) {
    int n = KeyDecodeByte(decoder, static_cast<std::uint8_t>(c), keys);
    out.append(reinterpret_cast<const char*>(keys), static_cast<std::size_t>(n));
  }
  int n = KeyDecodeExpire(decoder, keys);
  out.append(reinterpret_cast<const char*>(keys), static_cast<std::size_t>(n));
}
