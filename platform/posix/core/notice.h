#pragma once
// Inside the POSIX platform: one-line notices for the sysop, on standard error, about
// settings that could not be honoured (a line or console that did not open). Never for
// the caller's eyes: kept off the line's descriptor.

// Writes a printf-style line to standard error, unless standard error is the caller's
// line. A terminal in raw mode gets CR LF, so lines do not stair-step.
void PlatformNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));
