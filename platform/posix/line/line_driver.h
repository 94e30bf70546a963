#pragma once
// Inside the POSIX platform: the FOSSIL driver that int 14h reaches, chosen by the
// environment variable FOSSIL at program start (none, telnet:FD, raw:FD, stdio,
// listen:HOST:PORT, connect:HOST:PORT, serial:DEVICE) and brought up at function 04h.
// Buffers both directions as a FOSSIL does and turns a hang-up into a dropped carrier
// with the modem's "NO CARRIER". Owns the line's descriptors, its receive and transmit
// buffers, the telnet state and the modes of a terminal line; the byte transforms live
// in line_codec, the system calls that open lines in line_open. Watched through the
// event loop's line slot.
// A full receive buffer stops the reading (flow control); output that the line does
// not take waits without stopping the door, and a line that takes nothing for
// kLineStallMs has lost its caller.

#include "platform/platform.h"

// A line that takes no byte of waiting output for this long counts as a lost carrier.
constexpr int kLineStallMs = 60000;

// Reads FOSSIL and prepares the driver it names; nothing is opened or sent before
// function 04h. A setting that names no known driver loads none and says so on stderr.
void LineDriverLoad();
// Closes what the driver holds, puts back the modes of the line's terminals and forgets
// the setting (tests load another after it).
void LineDriverUnload();
// Puts back the modes that the line's terminals had when the line came up (a serial
// device, a terminal handed over); safe in a signal handler. Called on every way out.
void LineDriverRestore();
// The caller's hang-up as a board tells it by signal: a line that is up goes down as
// when the caller leaves (the carrier drops, "NO CARRIER" arrives, waiting output is
// lost). True when a line was up, so that the door's own lost-carrier path sees it.
bool LineDriverHangUp();
// True when FOSSIL named a driver: the program serves a caller's line, up or not yet.
bool LineDriverLoaded();
// Int 14h: AH selects the FOSSIL function; the registers come back as a driver leaves them.
void LineDriverInterrupt(Registers& regs);
// Hands the transmit buffer to the line as far as it takes it now; the event loop calls
// it before every wait (after the sysop's screen) and at the end. The telnet offer of
// function 04h waits for the door's first output (or an answer to the caller, or the
// end) and leaves in one write with it.
void LineDriverFlush();
// At the end, after the last flush: waits, bounded, until the line's reader has taken
// the door's output from a terminal line (see line_settle.h).
void LineDriverSettle();
