#pragma once
// Inside the POSIX platform: what the line driver does to the bytes between the door
// and the wire. Telnet (through libtelnet and a small CR state of our own: negotiation,
// IAC doubling, commands taken out, CR NUL and CR LF made one CR), the code page 437 /
// UTF-8 translation and the modern keys (DEL, cursor and function keys), each when
// chosen. Owns the telnet state, the decoders' states and the wire bytes waiting to be
// written; writes nothing itself.

#include <cstddef>
#include <string>

// Which of the transforms run, as the FOSSIL variable's options chose.
struct LineCodecOptions {
  bool telnet = false;       // telnet framing; the codec offers WILL ECHO and WILL SGA at once
  bool decodeUtf8 = false;   // the caller's input is UTF-8, turned into code page 437
  bool encodeUtf8 = false;   // the door's output goes out as UTF-8
  bool cp437Fallback = false;  // with decodeUtf8: bytes that begin no whole UTF-8
                               // character are taken as code page 437
  bool keys = false;         // DEL as Backspace; cursor and function key sequences dropped
};

// Starts a fresh codec with `options`.
void LineCodecStart(const LineCodecOptions& options);
// Back to no codec; frees the telnet state.
void LineCodecReset();
// Turns door bytes into wire bytes, appended to the pending wire output.
void LineCodecEncode(const char* bytes, std::size_t count);
// Turns wire bytes into door bytes, appended to `data`; telnet answers go to the
// pending wire output.
void LineCodecDecode(const char* wire, std::size_t count, std::string& data);
// True while the keys option holds an ESC that may begin a sequence, or cp437Fallback
// a character begun: the driver waits up to kKeyEscapeWaitMs for more, then calls
// LineCodecExpire.
bool LineCodecHolding();
// Nothing more came: the lone ESC is the Esc key, and the bytes of a character begun
// are code page 437, appended to `data`.
void LineCodecExpire(std::string& data);
// The wire bytes waiting to be written; the driver erases what it wrote.
std::string& LineCodecPendingWire();
