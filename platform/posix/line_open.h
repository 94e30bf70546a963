#pragma once
// Inside the POSIX platform: the system calls that bring a line up for the line
// driver: waiting for a caller on a TCP address, opening and setting a serial device,
// reading its carrier. Stateless; the driver owns what these return.

#include <cstdint>
#include <string>

// Waits for one caller on HOST:PORT (only that address, SO_REUSEADDR) and returns the
// connected socket, -1 on failure (said on stderr). The listening socket is closed.
int LineAcceptCaller(const std::string& host, const std::string& port);
// Opens a serial device for reading and writing, not as controlling terminal,
// without waiting; -1 on failure (said on stderr).
int LineOpenSerial(const std::string& device);
// Sets speed and format from a FOSSIL parameter byte (bits 7-5 speed code, 4-3 parity,
// 2 stop bits, 1-0 word length) and raw mode; flow control and DTR stay as found.
bool LineSetSerialFormat(int fd, std::uint8_t parameter);
// The DCD line: 1 present, 0 absent, -1 when the device has no modem lines.
int LineSerialCarrier(int fd);
