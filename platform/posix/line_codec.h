#pragma once
// Inside the POSIX platform: what the line driver does to the bytes between the door
// and the wire. Telnet (negotiation, IAC doubling, commands taken out, CR NUL and
// CR LF made one CR) and the code page 437 / UTF-8 translation, each when chosen.
// Owns the telnet state and the wire bytes waiting to be written; writes nothing itself.

#include <cstddef>
#include <string>

// Starts a fresh codec; with `telnet` it offers WILL ECHO and WILL SGA at once.
void LineCodecStart(bool telnet, bool utf8);
// Back to no codec; frees the telnet state.
void LineCodecReset();
// Turns door bytes into wire bytes, appended to the pending wire output.
void LineCodecEncode(const char* bytes, std::size_t count);
// Turns wire bytes into door bytes, appended to `data`; telnet answers go to the
// pending wire output.
void LineCodecDecode(const char* wire, std::size_t count, std::string& data);
// The wire bytes waiting to be written; the driver erases what it wrote.
std::string& LineCodecPendingWire();
