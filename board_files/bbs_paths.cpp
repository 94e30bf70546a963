#include "board_files/bbs_paths.h"

#include "platform/runtime.h"

namespace {

// RA with a separator appended when it lacks one; empty when RA is unset or empty.
Text RaWithSeparator() {
  Text path = GetEnvVar("RA");
  if (!path.Empty() && path[path.Length() - 1] != kPathSeparator) path.Append(kPathSeparator);
  return path;
}

}  // namespace

Text GetHomePath() {
  Text path = ParamStr(0);
  while (!path.Empty() && path[path.Length() - 1] != kPathSeparator) path.RemoveLast();
  return path;
}

Text GetRaPath() {
  Text path = RaWithSeparator();
  if (path.Empty()) {
    CrtWriteLn();
    CrtWriteLn("*** RA Variable nicht gefunden ***");
    CrtWriteLn("*** Benutzen sie hierzu den Befehl SET RA=<pfad zu RA> ***");
    EndProgram(0);
  }
  return path;
}

Text RaPathOrEmpty() { return RaWithSeparator(); }
