#pragma once
// Hides the local hardware cursor (video BIOS, cursor shape FFFFh). Acts on the sysop's
// screen only: nothing is sent to the caller, and nothing shows the cursor again. No
// state.

// Called by FlashText before it writes, and by the time editor at its start.
void HideCursor();
