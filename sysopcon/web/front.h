#pragma once
// The web front's side of the console: each browser's view (the overview with its own
// chosen row, or one door's 80 x 25 screen that it holds or watches), drawn from the
// same cells and the same overview as the terminal's and sent as terminal bytes in
// UTF-8 for the page's xterm.js, with a status message beside them (the view, who
// holds the door, away, the pages waiting) and a ring at each page. A browser's keys
// are read as a terminal's (UTF-8 becomes code page 437) and go to the door it holds.
// Runs on the console's thread; the server's thread only carries the messages.
// State: the setup and the browsers.

#include <string>

#include "sysopcon/session.h"
#include "sysopcon/web/server.h"

// Starts the server; returns the console's hooks for it, or null with the reason in
// `error`.
const ConsoleFront* WebFrontStart(const WebSetup& setup, std::string& error);
// Stops the server.
void WebFrontStop();
