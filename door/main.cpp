// chatdoor: the sysop-chat door, as a board runs it for a caller.
#include "door/door_main.h"
#include "platform/platform.h"

int main(int argc, char** argv) { return RunProgram(argc, argv, DoorMain); }
