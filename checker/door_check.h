#pragma once
// The door directory's check for chatdoor-check: TOVAK.CFG through the door's own
// keyword scan (every keyword, its line, its range, what fits the screen, what the
// start-up would refuse), the line ends and the character set of the files, the
// screens, the chat-time table, and whether the board's user may read and write what
// the door opens. Every difference between the door's scan and the value on the
// keyword's own line is a mistake; access is judged from owners and modes, with the
// door's rule that a file without a write bit is read-only for everybody. Reads only;
// owns no state.

#include <string>
#include <vector>

// What to check: the door's directory, and for whom.
struct DoorCheck {
  std::string doorDir;
  std::string user;  // the board's user; empty: the user running the check
};

// One line per mistake found, each naming its file (and line); empty when the door
// would run as meant. A user that does not exist is a mistake of its own.
std::vector<std::string> CheckDoorDirectory(const DoorCheck& check);
