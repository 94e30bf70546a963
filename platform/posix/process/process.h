#pragma once
// Inside the POSIX platform: the process side of the seam: the command line, the
// environment, the local clock, waits, and the one way out (EndProgram), with the
// signals that must restore the sysop's terminal on the way. Most of it is declared in
// platform/platform.h; here what the program's start and the tests need besides.
// State: the command line and whether the end has begun.

#include <string>
#include <string_view>

// The program's full path as it was started: `argv0` made absolute against `workDir`,
// or, without a slash, the first executable of that name in the directories of
// `searchPath` (a PATH value); `argv0` against `workDir` when none has it.
std::string ProgramPath(std::string_view argv0, std::string_view workDir, std::string_view searchPath);

// Takes the command line that ParamStr and ParamCount answer from.
void SetCommandLine(int argc, char** argv);

// Back to the state at program start (no command line, no end begun).
void ResetProcess();
