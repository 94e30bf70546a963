#pragma once
// The web front's side of the console: the transport of each browser's viewer
// (sysopcon/viewer.h). Its draws go as terminal bytes in UTF-8 for the page's
// xterm.js, with a status message beside them (the view, who holds the door, away,
// the pages waiting), the doors' list and the shown door's chat lines for the phone's
// views, and a ring; a browser's keys are read as a terminal's (UTF-8 becomes code
// page 437) and its buttons are its viewer's commands; the page names its browser.
// Runs on the console's loop. State: the setup, the browsers' key decoders, names and
// what each was last sent.

#include <string>

#include "sysopcon/session.h"
#include "sysopcon/web/server.h"

// Starts the server; returns the console's hooks for it, or null with the reason in
// `error`.
const ConsoleFront* WebFrontStart(const WebSetup& setup, std::string& error);
// Stops the server.
void WebFrontStop();
