#pragma once
// Hides the local hardware cursor (video BIOS, cursor shape FFFFh).

void HideCursor();
