// timeedit: the sysop's editor of the weekly chat-time table.
#include "platform/platform.h"
#include "timeedit/time_editor.h"

int main(int argc, char** argv) { return RunProgram(argc, argv, TimeEditMain); }
