#pragma once
// The door's flow after the start-up: the direct chat ("-s"), the paging when the
// chat-time table allows it, or the no-chat-time screen; then the closing banner.
// Holds no state of its own.

// Called by DoorMain after the start-up; the door ends with exit code 0 when it returns.
void RunDoorFlow();
