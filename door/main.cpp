// chatdoor: the sysop-chat door, as a board runs it for a caller.
#include <cstdio>
#include <string_view>

#include "door/door_main.h"
#include "platform/platform.h"

namespace {

constexpr const char* kUsage =
    "usage: chatdoor [-l] [-s]\n"
    "  The sysop-chat door: pages the sysop for the caller, then the chat.\n"
    "  -s  direct chat: no chat-time check, no page\n"
    "  -l  local: the sysop's terminal only, no line driver\n"
    "  --help, --version\n"
    "  Environment: RA the board's system directory (EXITINFO.BBS), FOSSIL the line\n"
    "  to the caller (e.g. telnet:5,keys), DOOR_CONSOLE the sysop's side, DOOR_NODE.\n";

}  // namespace

int main(int argc, char** argv) {
  // Answered before the door takes the terminal; every other argument is the door's.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::fputs("chatdoor " DOOR_VERSION "\n", stdout);
      return 0;
    }
  }
  return RunProgram(argc, argv, DoorMain);
}
