// The web front's message kinds, named once: the page's kinds.js made from the header
// holds every kind and command the server reads, and each command button of the page
// names one of them.

#include "sysopcon/web/message_kinds.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

// Compares, as plain text, the built kinds.js and the page's index.html with the constants of the
// header. For kinds.js the check runs from the header's side: each letter and command listed here
// must be found, and an extra entry passes. For the page it runs the other way: each button must
// name a listed command, and a command without a button passes. Both lists are written by hand, so
// a new kind or command is checked only once it is added to them.
std::string Read(const std::string& path) {
  // A file that cannot be opened gives an empty string, which the checks for empty kinds and for
  // at least one button catch.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(WebMessageKinds, ThePageHasTheServersKindsAndCommands) {
  const std::string kinds = Read(DOOR_BUILD_DIR "/sysopcon-build/web/kinds.js");
  ASSERT_FALSE(kinds.empty()) << "kinds.js is built beside the web front";
  const struct {
    const char* name;
    char letter;
  } letters[] = {{"Screen", web_kind::kScreen}, {"Status", web_kind::kStatus}, {"Ring", web_kind::kRing},
                 {"Keys", web_kind::kKeys},     {"Command", web_kind::kCommand}, {"Doors", web_kind::kDoors},
                 {"Chat", web_kind::kChat}};
  for (const auto& kind : letters) {
    // The two spaces in front keep a name from matching as the tail of a longer one.
    EXPECT_NE(kinds.find(std::string("  ") + kind.name + ": '" + kind.letter + "',"), std::string::npos) << kind.name;
  }
  const std::string commands[] = {web_command::kTakeCommand, web_command::kWatchCommand, web_command::kBackCommand,
                                  web_command::kAwayCommand, web_command::kRowCommand,   web_command::kOpenCommand,
                                  web_command::kShowCommand, web_command::kAnswerCommand, web_command::kNameCommand};
  for (const std::string& command : commands) EXPECT_NE(kinds.find(": '" + command + "',"), std::string::npos) << command;

  const std::string page = Read(DOOR_SOURCE_DIR "/sysopcon/web/page/index.html");
  const std::regex button("data-command=\"([a-z]+)\"");
  int buttons = 0;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), button); it != std::sregex_iterator(); ++it, ++buttons) {
    EXPECT_NE(std::find(std::begin(commands), std::end(commands), (*it)[1].str()), std::end(commands)) << (*it)[1];
  }
  // Without this, a page in which the pattern matches nothing would pass the loop unchecked.
  EXPECT_GT(buttons, 0);
}

}  // namespace
