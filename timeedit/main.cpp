// timeedit: the sysop's editor of the weekly chat-time table.
#include <cstdio>
#include <string_view>

#include "platform/platform.h"
#include "timeedit/time_editor.h"

namespace {

constexpr const char* kUsage =
    "usage: timeedit\n"
    "  Edits the weekly chat-time table TOV_TIME.K7R in the program's own directory\n"
    "  on the sysop's terminal: arrow keys move, Space switches a half hour, ESC\n"
    "  saves and ends. Exit code 0, or the error number of a failed file operation.\n"
    "  --help, --version\n";

}  // namespace

int main(int argc, char** argv) {
  // Answered before the editor takes the terminal or opens its table.
  if (argc >= 2) {
    const std::string_view arg = argv[1];
    if (argc == 2 && (arg == "--help" || arg == "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argc == 2 && arg == "--version") {
      std::fputs("timeedit " DOOR_VERSION "\n", stdout);
      return 0;
    }
    std::fputs("timeedit: takes no arguments\n", stderr);
    std::fputs(kUsage, stderr);
    return 2;
  }
  return RunProgram(argc, argv, TimeEditMain);
}
