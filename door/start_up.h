#pragma once
// The door's start-up: own files, configuration, FOSSIL, IoMode, tone and panes.
// State: HomePath and SoundHz (the panes live in chat_pane).

#include <cstdint>

#include "platform/counted_string.h"

void StartUp();
// True when the remote line is in use (no "-l"); ends the program when no FOSSIL
// driver answered.
bool StartupChecks(const Text& configName);
const Text& HomePath();
std::int16_t SoundHz();
void ResetStartUp();
