// The whole door on hand-edited configurations gone wrong: every keyword in turn with
// extreme numbers, numbers that do not fit 16 or 32 bits, a missing value, values of
// 255 characters and more, control bytes; and whole files of random bytes, nothing or
// a lone Ctrl-Z. Each run pages the sysop, who answers, and chats; every one ends the
// door cleanly with exit code 0 (by the reader's or the start-up's stop, or after
// running), without a run-time error, and leaves the drop file whole.

#include <random>
#include <string>
#include <vector>

#include "door_fixture.h"

namespace doortest {
namespace {

struct Case {
  std::string name;
  std::string config;
};

// What may follow a keyword on its line instead of its value.
struct Hostile {
  const char* name;
  std::string rest;
};

std::vector<Hostile> HostileValues() {
  return {
      {"-32768", " -32768"},
      {"65535", " 65535"},
      {"2147483647", " 2147483647"},
      {"-2147483648", " -2147483648"},
      {"$FFFFFFFF", " $FFFFFFFF"},
      {"70000, beyond 16 bits", " 70000"},
      {"-40000, beyond 16 bits", " -40000"},
      {"$10000, beyond 16 bits", " $10000"},
      {"99999999999, beyond 32 bits", " 99999999999"},
      {"no value at all", ""},
      {"a comment for a value", " ;nichts"},
      {"255 characters", " " + std::string(255, '7')},
      {"600 characters", " " + std::string(600, 'W')},
      {"control bytes", " \x01\x02\x07\x08\t\x0b\x0c\x1b[2J\x7f\xff"},
      {"a tab before the number", "\t440"},
      {"a Ctrl-Z ends the file", " 5\x1a"},
  };
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const auto& [keyword, value] : DefaultConfig()) {
    for (const Hostile& hostile : HostileValues()) {
      ConfigLines lines = DefaultConfig();
      std::string text = "; ToVAK Chat\r\n";
      for (const auto& [k, v] : lines) text += k + (k == keyword ? hostile.rest : " " + v) + "\r\n";
      cases.push_back({keyword + " " + hostile.name, text});
    }
  }
  std::mt19937 random(7);
  std::string noise(4096, '\0');
  for (char& byte : noise) byte = static_cast<char>(random() & 0xFF);
  cases.push_back({"random bytes", noise});
  // Random bytes that still hold every keyword, with noise between the lines.
  std::string mixed;
  for (const auto& [keyword, value] : DefaultConfig()) mixed += keyword + " " + value + "\r" + noise.substr(mixed.size() % 3000, 40);
  cases.push_back({"every keyword among random bytes", mixed});
  cases.push_back({"empty file", ""});
  cases.push_back({"a lone Ctrl-Z", "\x1a"});
  cases.push_back({"lines of 300 characters", std::string(300, 'X') + "\r\n" + ConfigText(DefaultConfig())});
  return cases;
}

class HostileConfigTest : public DoorTest {};

TEST_F(HostileConfigTest, EveryHostileValueEndsTheDoorCleanly) {
  int chats = 0;
  const std::vector<Case> cases = Cases();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fake::PutFile(kConfigPath, c.config);
    fake::QueueKeys("Hallo Sysop\r", 0);
    fake::QueueKeys("j", 2000);  // answers the page, or leaves the not-available screen
    fake::QueueKeys("\x1b", 3000);
    int code = -1;
    try {
      code = fake::Run(DoorMain);
    } catch (const fake::ScriptExhausted& stuck) {
      ADD_FAILURE() << "the door waited for ever: " << stuck.what;
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(fake::LocalBytes().find("Runtime error"), std::string::npos);
    EXPECT_EQ(fake::FileBytes(kDropPath).size(), 2363u);
    chats += fake::LocalBytes().find(kChatScreen) != std::string::npos;
  }
  // Most values still let the door run as far as the chat.
  EXPECT_GT(chats, static_cast<int>(cases.size()) / 2);
}

// A TOVAK.CFG that is no file on disk (a FIFO, a device such as /dev/zero) holds no
// keyword: the door stops at the first one it needs, as for an empty file, and never
// waits on it or reads it without end.
TEST_F(HostileConfigTest, AConfigurationThatIsADeviceHoldsNoKeyword) {
  fake::PutFifo(kConfigPath);
  fake::PutFifo("/door/tovak.cfg");
  int code = -1;
  try {
    code = fake::Run(DoorMain);
  } catch (const fake::ScriptExhausted& stuck) {
    ADD_FAILURE() << "the door waited for ever: " << stuck.what;
  }
  EXPECT_EQ(code, 0);
  EXPECT_NE(fake::LocalBytes().find(" * konnte Keyword COM nicht in der CFG finden"), std::string::npos);
}

}  // namespace
}  // namespace doortest
