#pragma once
// Inside the POSIX platform: the system calls that bring a line up for the line
// driver: waiting for a caller on a TCP address, connecting to one, opening and setting
// a serial device, reading its carrier, a terminal's modes taken and put back.
// Stateless; the driver owns what these return.

#include <termios.h>

#include <cstdint>
#include <string>

// Waits for one caller on HOST:PORT (only that address, SO_REUSEADDR) and returns the
// connected socket, -1 on failure (said on stderr). The listening socket is closed. A
// connection that closes before it sent anything (a port scanner) is no caller: the
// wait goes on. ESC, Ctrl-C or q at the sysop's keyboard ends the wait (said on
// stderr): kLineWaitEnded, for the door's flow to end on.
constexpr int kLineWaitEnded = -2;
int LineAcceptCaller(const std::string& host, const std::string& port);
// Connects to HOST:PORT (a port the board opened for the door) and returns the
// socket, -1 when no connection came about within kLineConnectSeconds (said on stderr).
int LineConnect(const std::string& host, const std::string& port);
constexpr int kLineConnectSeconds = 10;
// Opens a serial device for reading and writing, not as controlling terminal,
// without waiting; -1 on failure (said on stderr).
int LineOpenSerial(const std::string& device);
// Sets speed and format from a FOSSIL parameter byte (bits 7-5 speed code, 4-3 parity,
// 2 stop bits, 1-0 word length) and raw mode; flow control and DTR stay as found.
bool LineSetSerialFormat(int fd, std::uint8_t parameter);
// Raw mode for a terminal handed over as the line: no echo, no signals, no CR/LF
// translation, 8 bits; flow control stays as found. False when `fd` is no terminal.
bool LineMakeRaw(int fd);
// The DCD line: 1 present, 0 absent, -1 when the device has no modem lines.
int LineSerialCarrier(int fd);
