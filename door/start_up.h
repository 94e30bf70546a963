#pragma once
// The door's start-up: own files, configuration, FOSSIL, IoMode, tone and panes.
// State: HomePath and SoundHz (the panes live in chat_pane).

#include <cstdint>

#include "platform/counted_string.h"

// The start-up, called by DoorMain before the door's flow: own files, configuration,
// FOSSIL, IoMode, tone and panes; ends the program where the door cannot run.
void StartUp();
// True when the remote line is in use (no "-l"); ends the program when no FOSSIL
// driver answered.
bool StartupChecks(const Text& configName);
// The door's own directory, with a final separator.
const Text& HomePath();
// The page tone's frequency from the configuration (18 or less gives no tone).
std::int16_t SoundHz();
// Back to the program-start state (no home path, no tone).
void ResetStartUp();
