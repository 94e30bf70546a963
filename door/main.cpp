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

// A first argument that only a person typing an option can have meant: "--" and a
// word of small letters, digits and hyphens. Anything else stays the door's, since
// boards put their own words on the door's command line and the door ignores them.
bool IsLongOption(std::string_view arg) {
  if (arg.size() < 3 || !arg.starts_with("--")) return false;
  for (const char c : arg.substr(2)) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before the door takes the terminal or the line.
  if (argc >= 2) {
    const std::string_view arg = argv[1];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::fputs("chatdoor " DOOR_VERSION "\n", stdout);
      return 0;
    }
    if (IsLongOption(arg)) {
      std::fprintf(stderr, "chatdoor: unknown option %s\n%s", argv[1], kUsage);
      return 2;
    }
  }
  return RunProgram(argc, argv, DoorMain);
}
