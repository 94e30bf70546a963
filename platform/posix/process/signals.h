#pragma once
// Inside the POSIX platform: the signals that end the program. A fatal signal puts the
// line's and the sysop's terminals back as they were found, then ends the program by
// the same signal, so that the board sees how the door ended. A continue after a stop
// tells the event loop that the kernel's last answer is old. Stateless.

// Installs the handlers; RunProgram calls it before any terminal goes raw, so that no
// moment of raw mode goes without a restore.
void InstallSignals();
