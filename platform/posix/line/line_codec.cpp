#include "platform/posix/line/line_codec.h"

#include <cstdint>
// libtelnet.h uses size_t without including its header.
#include <cstddef>
#include <libtelnet.h>
#include <string_view>

#include "terminal/cp437.h"
#include "terminal/utf8.h"
#include "terminal/key_decode.h"

namespace {

// We echo and suppress go-ahead; the caller may suppress go-ahead. All else is refused.
const telnet_telopt_t kTelopts[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

constexpr char kEsc = 27;
constexpr char kBackspace = 8;
constexpr char kDel = 127;
constexpr char kReplacement = '?';

constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;
constexpr unsigned char kCompress2 = 86, kBinary = 0;
// libtelnet keeps 16384 bytes of a subnegotiation and reads the rest of a longer one
// as data; we hand it no more than this much of one.
constexpr std::size_t kSubnegotiationKept = 8192;

enum class Escape { None, AfterEsc, Csi };

// Where the caller's wire stands in telnet's framing, as far as subnegotiations go.
// A caller's COMPRESS2 subnegotiation, which the door never offered, is dropped and the
// stream stays as it was.
enum class Frame { Data, Iac, Option, Sb, Body, BodyIac };

struct State {
  telnet_t* telnet = nullptr;
  LineCodecOptions options;
  KeyDecoder keys;               // the keys option's escape sequences
  bool afterEsc = false;         // the last byte the key decoder took was ESC
  std::string pending;           // wire bytes for the driver to write
  std::string* data = nullptr;   // where the telnet data events go during a decode
  bool afterCr = false;          // the last data byte was CR
  Utf8Reader utf8In;             // the caller's UTF-8 character being read
  char held[4] = {};             // its bytes so far, for the code page 437 fallback
  std::size_t heldCount = 0;
  Escape escape = Escape::None;  // where an outgoing escape sequence stands
  Frame frame = Frame::Data;     // the incoming wire's framing
  std::size_t bodyBytes = 0;     // of that subnegotiation so far
};
State state;

// The bytes of a character begun and never finished, as the code page 437 bytes they are.
void PutHeld(std::string& out) {
  out.append(state.held, state.heldCount);
  state.heldCount = 0;
}

// One byte of UTF-8 from the caller into code page 437; a broken sequence and a
// character the door cannot take count as one unknown character, which it sees as '?'.
// With cp437Fallback, bytes that begin no whole UTF-8 character are the code page 437
// characters they are: a caller of either kind is read right on the same line.
void DecodeUtf8Byte(std::uint8_t b, std::string& out) {
  const bool fallback = state.options.cp437Fallback;
  int got = Utf8ToCp437(state.utf8In, b);
  if (got == kUtf8Cut) {
    if (fallback) {
      PutHeld(out);
    } else {
      out += kReplacement;
    }
    got = Utf8ToCp437(state.utf8In, b);
  }
  if (fallback && b >= 0x80) {
    if (got == kUtf8More) {
      state.held[state.heldCount++] = static_cast<char>(b);
      return;
    }
    if (got == kUtf8None) {
      state.held[state.heldCount++] = static_cast<char>(b);
      // A whole character without a code page 437 byte is a UTF-8 caller's: unknown.
      if (Utf8SequenceLength(state.held, state.heldCount) == static_cast<int>(state.heldCount)) {
        state.heldCount = 0;
        out += kReplacement;
      } else {
        PutHeld(out);
      }
      return;
    }
    state.heldCount = 0;
  }
  if (got == kUtf8None) out += kReplacement;
  if (got >= 0) out += static_cast<char>(got);
}

void DecodeUtf8(const char* bytes, std::size_t count, std::string& out) {
  for (std::size_t i = 0; i < count; ++i) DecodeUtf8Byte(static_cast<std::uint8_t>(bytes[i]), out);
}

// Code page 437 from the door into UTF-8. Control codes and the bytes of an escape
// sequence are commands for the terminal, not glyphs, and go through unchanged.
void EncodeUtf8Text(const char* bytes, std::size_t count, std::string& out) {
  for (std::size_t i = 0; i < count; ++i) {
    const char c = bytes[i];
    const auto b = static_cast<std::uint8_t>(c);
    switch (state.escape) {
      case Escape::AfterEsc:
        state.escape = c == '[' ? Escape::Csi : c == kEsc ? Escape::AfterEsc : Escape::None;
        out += c;
        continue;
      case Escape::Csi:
        if (b >= 0x40 && b <= 0x7E) state.escape = Escape::None;
        out += c;
        continue;
      case Escape::None:
        break;
    }
    if (c == kEsc) state.escape = Escape::AfterEsc;
    if (b < 0x80) {
      out += c;
    } else {
      char encoded[4];
      out.append(encoded, static_cast<std::size_t>(EncodeUtf8(Cp437ToUnicode(b), encoded)));
    }
  }
}

// A telnet client ends a line with CR NUL or CR LF; the door expects the lone CR that
// a modem caller sends. The pair may be split across two reads.
void TakeTelnetData(const char* bytes, std::size_t count) {
  std::string& data = *state.data;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = bytes[i];
    if (state.afterCr && (c == '\0' || c == '\n')) {
      state.afterCr = false;
      continue;
    }
    state.afterCr = c == '\r';
    if (state.options.decodeUtf8) {
      DecodeUtf8Byte(static_cast<std::uint8_t>(c), data);
    } else {
      data += c;
    }
  }
}

// The state after IAC and `command` outside a subnegotiation.
Frame AfterCommand(unsigned char command) {
  if (command == kSb) return Frame::Sb;
  return command >= kWill && command <= kDont ? Frame::Option : Frame::Data;
}

// The wire with every subnegotiation cut to kSubnegotiationKept bytes of body, so that
// none of a caller's endless one reaches the door as data. An IAC IAC in a body is
// one byte of it, kept or dropped as a pair.
std::string TrimSubnegotiations(const char* wire, std::size_t count) {
  std::string kept;
  for (std::size_t i = 0; i < count; ++i) {
    auto b = static_cast<unsigned char>(wire[i]);
    switch (state.frame) {
      case Frame::Data:
        if (b == kIac) state.frame = Frame::Iac;
        break;
      case Frame::Iac:
        state.frame = b == kIac ? Frame::Data : AfterCommand(b);
        break;
      case Frame::Option:
        state.frame = Frame::Data;
        break;
      case Frame::Sb:
        state.bodyBytes = 0;
        state.frame = Frame::Body;
        // libtelnet would start inflating the stream; under another option's number
        // the subnegotiation is dropped like any other.
        if (b == kCompress2) b = kBinary;
        break;
      case Frame::Body:
        if (b == kIac) {
          state.frame = Frame::BodyIac;  // kept or dropped with the byte after it
          continue;
        }
        if (++state.bodyBytes > kSubnegotiationKept) continue;
        break;
      case Frame::BodyIac:
        if (b == kIac) {
          state.frame = Frame::Body;
          if (++state.bodyBytes > kSubnegotiationKept) continue;
        } else if (b == kSe) {
          state.frame = Frame::Data;
        } else {
          // IAC and another command end a subnegotiation as well. libtelnet gets the
          // IAC SE it expects first: on its own path for this it loses the command's
          // byte after some options (an ENVIRON with no variables).
          kept += static_cast<char>(kIac);
          kept += static_cast<char>(kSe);
          state.frame = AfterCommand(b);
        }
        kept += static_cast<char>(kIac);
        break;
    }
    kept += static_cast<char>(b);
  }
  return kept;
}

// The key decoder's keys without the extended ones (0 and a scan code): the door has
// no use for cursor and function keys from the line.
void PutKeys(const std::uint8_t* keys, int count, std::string& data) {
  for (int i = 0; i < count; ++i) {
    if (keys[i] == 0) {
      ++i;
    } else {
      data += static_cast<char>(keys[i]);
    }
  }
}

// The keys option: DEL as the Backspace a PC sent; an escape sequence goes through the
// key decoder, the same that reads the sysop's terminal, also when split across reads.
void TakeKeys(std::string_view text, std::string& data) {
  std::uint8_t keys[kKeyDecodeMaxOut];
  for (const char c : text) {
    if (c != kEsc && !KeyDecodePending(state.keys)) {
      data += c == kDel ? kBackspace : c;
      continue;
    }
    PutKeys(keys, KeyDecodeByte(state.keys, static_cast<std::uint8_t>(c), keys), data);
    state.afterEsc = c == kEsc;
  }
}

void OnTelnetEvent(telnet_t*, telnet_event_t* event, void*) {
  switch (event->type) {
    case TELNET_EV_DATA:
      if (state.data != nullptr) TakeTelnetData(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      state.pending.append(event->data.buffer, event->data.size);
      break;
    default:
      // Negotiation is answered by libtelnet from the option table; commands,
      // subnegotiations and protocol errors from the caller are dropped.
      break;
  }
}

}  // namespace

void LineCodecStart(const LineCodecOptions& options) {
  LineCodecReset();
  state.options = options;
  KeyDecodeStart(state.keys, false);
  if (!options.telnet) return;
  state.telnet = telnet_init(kTelopts, OnTelnetEvent, 0, nullptr);
  if (state.telnet == nullptr) return;
  telnet_negotiate(state.telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(state.telnet, TELNET_WILL, TELNET_TELOPT_SGA);
}

void LineCodecReset() {
  if (state.telnet != nullptr) telnet_free(state.telnet);
  state = State{};
}

void LineCodecEncode(const char* bytes, std::size_t count) {
  std::string converted;
  const char* text = bytes;
  if (state.options.encodeUtf8) {
    EncodeUtf8Text(bytes, count, converted);
    text = converted.data();
    count = converted.size();
  }
  if (state.telnet != nullptr) {
    telnet_send(state.telnet, text, count);
  } else {
    state.pending.append(text, count);
  }
}

void LineCodecDecode(const char* wire, std::size_t count, std::string& data) {
  std::string decoded;
  std::string& text = state.options.keys ? decoded : data;
  if (state.telnet == nullptr) {
    if (state.options.decodeUtf8) {
      DecodeUtf8(wire, count, text);
    } else {
      text.append(wire, count);
    }
  } else {
    const std::string kept = TrimSubnegotiations(wire, count);
    state.data = &text;
    telnet_recv(state.telnet, kept.data(), kept.size());
    state.data = nullptr;
  }
  if (state.options.keys) TakeKeys(decoded, data);
}

// Only an ESC on its own waits against the clock; a sequence that has begun (ESC [,
// ESC O) waits for its end however the line splits it.
// So does a character begun under cp437Fallback: a code page 437 caller's byte on its own.
bool LineCodecHolding() {
  if (state.options.cp437Fallback && state.heldCount > 0) return true;
  return state.options.keys && state.afterEsc && KeyDecodePending(state.keys);
}

void LineCodecExpire(std::string& data) {
  state.afterEsc = false;
  std::uint8_t keys[kKeyDecodeMaxOut];
  PutKeys(keys, KeyDecodeExpire(state.keys, keys), data);
  if (state.heldCount > 0) {
    state.utf8In = Utf8Reader{};
    PutHeld(data);
  }
}

std::string& LineCodecPendingWire() { return state.pending; }
