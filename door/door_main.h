#pragma once
// The door's program entry and the reset of every door module for tests.

// Console channel, StartUp, RunDoorFlow, end with exit code 0.
void DoorMain();
// Every module of the door back to its program-start state.
void ResetDoorState();
