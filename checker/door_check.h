#pragma once
// The door directory's check for chatdoor-check: TOVAK.CFG through the door's own
// keyword scan (every keyword, its line, its range, what fits the screen, what the
// start-up would refuse), the line ends and the character set of the files, the
// screens, the chat-time table, and whether the board's user may read and write what
// the door opens. Reads only; owns no state.

#include <string>
#include <vector>

struct DoorCheck {
  std::string doorDir;
  std::string user;  // the board's user; empty: the user running the check
};

// One line per mistake found, each naming its file (and line); empty when the door
// would run as meant. A user that does not exist is a mistake of its own.
std::vector<std::string> CheckDoorDirectory(const DoorCheck& check);
