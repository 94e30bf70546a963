#pragma once
// The door's start-up: tests its own files, reads the serial settings, initialises the
// FOSSIL, reports each finding on the plain console, chooses the IoMode and reads the
// tone and the two panes. State: HomePath and SoundHz (the panes live in chat_pane).
// Writes nothing routed.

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
