#pragma once
// Inside the POSIX platform: the seam's console and speaker of platform.h on Linux:
// the screen and keys through the terminal module, the tone on a virtual console's
// speaker (else one bell). Most of it is declared in platform/platform.h. State:
// whether a tone is on, and whether the notice that no input can come has been given.

// Back to no tone and no idle count; called by RunProgram.
void ResetConsole();
