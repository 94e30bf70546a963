// Fuzz target: the caller's bytes through the POSIX line driver's telnet decoder, split
// at arbitrary read boundaries (negotiation storms, endless subnegotiations, a lone
// IAC at a boundary). The decoder gives the same bytes however the stream is split,
// exactly the stream's data bytes (CR NUL and CR LF as one CR) and never more than one
// byte more than a read held. Then the same stream goes through the whole driver on a
// socket: its receive buffer hands the door exactly those bytes, however fast they come,
// and the caller's close after them is the hang-up. A caller's COMPRESS2 is dropped as
// any other subnegotiation. With the keys option (DEL as Backspace, key sequences
// dropped) the decoder gives the same keys however the stream is split.
//
// Input: the first byte chooses the splits (bits 0-2 the largest read, 3-5 the pattern
// seed) and UTF-8 (bit 6) and the flood (bit 7: all bytes sent before any is taken).

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "platform/platform.h"
#include "platform/posix/line/line_codec.h"
#include "platform/posix/line/line_driver.h"

namespace {

constexpr std::uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;

// The data bytes of a telnet stream, read straight from the protocol: IAC IAC is a data
// 255, IAC and a negotiation verb take one more byte, IAC SB runs to IAC SE (IAC with
// any other byte ends it and counts as that command), every other command is one byte.
// A COMPRESS2 subnegotiation is one like any other: the door never takes up compression.
std::string DataBytes(std::string_view wire) {
  enum class S { Data, Iac, Option, Sb, SbData, SbIac } s = S::Data;
  std::string plain;
  bool afterCr = false;
  auto put = [&](char c) {
    if (afterCr && (c == '\0' || c == '\n')) {
      afterCr = false;
      return;
    }
    afterCr = c == '\r';
    plain += c;
  };
  auto command = [&](std::uint8_t b) {
    if (b == kSb) return S::Sb;
    if (b >= kWill && b <= kDont) return S::Option;
    return S::Data;
  };
  for (std::size_t i = 0; i < wire.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(wire[i]);
    switch (s) {
      case S::Data:
        if (b == kIac) s = S::Iac; else put(static_cast<char>(b));
        break;
      case S::Iac:
        if (b == kIac) {
          put(static_cast<char>(b));
          s = S::Data;
        } else {
          s = command(b);
        }
        break;
      case S::Option: s = S::Data; break;
      case S::Sb:
        s = S::SbData;
        break;
      case S::SbData:
        if (b == kIac) s = S::SbIac;
        break;
      case S::SbIac:
        if (b == kIac) {
          s = S::SbData;
          break;
        }
        s = b == kSe ? S::Data : command(b);
        break;
    }
  }
  return plain;
}

// Read sizes from 1 to `largest`, in a pattern fixed by `seed`.
class Splits {
 public:
  Splits(int largest, unsigned seed) : largest_(largest), x_(seed * 2654435761u + 1) {}
  std::size_t Next() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 17;
    x_ ^= x_ << 5;
    return 1 + x_ % static_cast<unsigned>(largest_);
  }

 private:
  int largest_;
  unsigned x_;
};

// `cp437`: the input-only UTF-8 of ,utf8in, which takes code page 437 bytes as well.
LineCodecOptions TelnetCodec(bool utf8, bool keys, bool cp437 = false) {
  LineCodecOptions options;
  options.telnet = true;
  options.decodeUtf8 = utf8 || cp437;
  options.encodeUtf8 = utf8 && !cp437;
  options.cp437Fallback = cp437;
  options.keys = keys;
  return options;
}

// With the keys option, a lone ESC that ends the stream is the Esc key.
void ExpireKeys(std::string& data) {
  if (LineCodecHolding()) LineCodecExpire(data);
}

std::string DecodeWhole(std::string_view wire, bool utf8, bool keys = false, bool cp437 = false) {
  LineCodecStart(TelnetCodec(utf8, keys, cp437));
  std::string data;
  LineCodecDecode(wire.data(), wire.size(), data);
  ExpireKeys(data);
  LineCodecReset();
  return data;
}

// The decoder over the stream in pieces; checks each piece's growth.
std::string DecodeSplit(std::string_view wire, bool utf8, Splits splits, bool keys = false, bool cp437 = false) {
  LineCodecStart(TelnetCodec(utf8, keys, cp437));
  std::string data;
  for (std::size_t at = 0; at < wire.size();) {
    const std::size_t n = std::min(splits.Next(), wire.size() - at);
    std::string piece;
    LineCodecDecode(wire.data() + at, n, piece);
    // A read gives back at most the byte the UTF-8 reader held (the three bytes of a
    // character begun, when they are code page 437), and the ESC the keys option held.
    FUZZ_CHECK(piece.size() <= n + (cp437 ? 3 : 1) + (keys ? 1 : 0));
    data += piece;
    at += n;
  }
  ExpireKeys(data);
  LineCodecReset();
  return data;
}

std::uint16_t Fossil(std::uint8_t function) {
  Registers regs;
  regs.SetAh(function);
  regs.dx = 0;
  LineDriverInterrupt(regs);
  return regs.ax;
}

// Every byte the driver holds, taken as the door takes them.
void TakeAll(std::string& taken) {
  while (Fossil(kFossilStatus) & kFossilDataReady) taken += static_cast<char>(Fossil(kFossilReceiveChar) & 0xFF);
}

// The stream sent by a caller on a socket, in pieces, taken by the door after each
// piece or (flood) only at the end; what the door gets.
std::string ThroughDriver(std::string_view wire, bool utf8, bool flood, Splits splits) {
  int pair[2];
  FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0);
  const std::string setting = "telnet:" + std::to_string(pair[0]) + (utf8 ? ",utf8" : "");
  setenv("FOSSIL", setting.c_str(), 1);
  LineDriverLoad();
  FUZZ_CHECK(Fossil(kFossilInit) == kFossilSignature);
  fcntl(pair[1], F_SETFL, O_NONBLOCK);

  std::string taken;
  char answers[4096];
  for (std::size_t at = 0; at < wire.size();) {
    const std::size_t n = std::min(splits.Next(), wire.size() - at);
    const ssize_t sent = send(pair[1], wire.data() + at, n, MSG_NOSIGNAL);
    if (sent > 0) at += static_cast<std::size_t>(sent);
    // The driver's telnet answers must not fill the caller's side.
    while (recv(pair[1], answers, sizeof answers, MSG_DONTWAIT) > 0) {
    }
    if (!flood || sent <= 0) TakeAll(taken);
  }
  // The caller's end closes after the stream: the door takes every byte, waiting for
  // what its questions have not yet found, up to the hang-up text, which is no data.
  shutdown(pair[1], SHUT_WR);
  while (Fossil(kFossilStatus) & (kFossilDataReady | kFossilCarrier)) {
    taken += static_cast<char>(Fossil(kFossilReceiveChar) & 0xFF);
  }
  const std::string_view hangUp = kFossilNoCarrierText;
  FUZZ_CHECK(taken.size() >= hangUp.size() && taken.compare(taken.size() - hangUp.size(), hangUp.size(), hangUp) == 0);
  taken.resize(taken.size() - hangUp.size());
  LineDriverUnload();
  close(pair[1]);
  return taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::uint8_t choice = input.Byte();
  const int largest = 1 << (choice & 7);
  const Splits splits(largest, (choice >> 3) & 7);
  const bool utf8 = choice & 0x40;
  const bool flood = choice & 0x80;
  const std::string wire = input.Rest();

  const std::string whole = DecodeWhole(wire, utf8);
  const std::string split = DecodeSplit(wire, utf8, splits);
  FUZZ_CHECK(split == whole);
  if (!utf8) FUZZ_CHECK(whole == DataBytes(wire));
  FUZZ_CHECK(ThroughDriver(wire, utf8, flood, splits) == whole);
  // The keys option gives the same keys however the stream is split, and never a DEL.
  const std::string keys = DecodeWhole(wire, utf8, true);
  FUZZ_CHECK(DecodeSplit(wire, utf8, splits, true) == keys);
  FUZZ_CHECK(keys.find('\x7f') == std::string::npos);
  // ,utf8in: code page 437 bytes beside UTF-8, the same however the stream is split.
  for (const bool withKeys : {false, true}) {
    FUZZ_CHECK(DecodeSplit(wire, false, splits, withKeys, true) == DecodeWhole(wire, false, withKeys, true));
  }
  return 0;
}
