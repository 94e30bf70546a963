#pragma once
// The door's program entry, and the reset that puts every module of the door back to
// its program-start state, for the program's start and for tests. Holds no state of
// its own.

// The door's program entry (RunProgram calls it from main): every module reset, the
// console channel, StartUp, RunDoorFlow, end with exit code 0.
void DoorMain();
// Every module of the door back to its program-start state: DoorMain and each test
// start here.
void ResetDoorState();
