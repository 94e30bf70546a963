#pragma once
// Inside the POSIX platform: the text of the FOSSIL variable taken apart into the line
// driver it names, the address it serves and its options: DRIVER:ADDRESS (or stdio
// alone) and options after commas. Pure parsing: opens nothing.

#include <string>
#include <string_view>

// The driver the FOSSIL variable names; None when it names none.
enum class LineKind { None, Telnet, Raw, Stdio, Listen, Connect, Serial };

// The FOSSIL variable taken apart; only the fields of its driver are set.
struct LineSetting {
  LineKind kind = LineKind::None;
  int fd = -1;             // telnet:FD, raw:FD
  std::string host;        // listen:HOST:PORT, connect:HOST:PORT
  std::string port;
  std::string device;      // serial:DEVICE
  bool telnet = false;     // ,telnet: telnet on a line that is raw by default
  bool utf8 = false;       // ,utf8: the caller's terminal speaks UTF-8 both ways
  bool utf8Input = false;  // ,utf8in: only the caller's input is UTF-8
  bool keys = false;       // ,keys: DEL is Backspace, cursor and function keys dropped
  bool lean = false;       // ,lean: the door leaves out what changes nothing on the screen
  bool margins = false;    // ,margins: the caller's terminal scrolls within margins (DECSTBM);
                           // a pane scrolls by the terminal (with the lean output it implies)
  bool sideMargins = false;  // ,lrmargins: left and right margins as well (DECSLRM); implies
                             // ,margins
  int firstPort = 0;       // ,ports=A-B: the FOSSIL ports served
  int lastPort = 15;
};

// Takes `text` apart into `setting`. An empty text is no driver. Returns false, with
// the reason in `error`, when the text names no known driver or a bad option.
bool ParseLineSetting(std::string_view text, LineSetting& setting, std::string& error);
