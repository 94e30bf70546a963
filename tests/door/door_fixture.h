#pragma once
// The door flow tests' common start: a fresh fake world (program in /door, RA=/ra, a
// FOSSIL with carrier, a remote caller in EXITINFO.BBS), a TOVAK.CFG built from a list
// of keyword lines that a test may change, the four screen files, and transcript
// helpers that read what went out after a chosen moment.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/door_main.h"
#include "platform/fake/fake.h"
#include "tests/support/fixtures.h"

namespace doortest {

// Where the door's world keeps its configuration, the caller's drop file and the log.
constexpr const char* kConfigPath = "/door/TOVAK.CFG";
constexpr const char* kDropPath = "/ra/EXITINFO.BBS";
constexpr const char* kLogPath = "/ra/CHAT.LOG";  // LOGFILE is read in capitals

// Each screen file ends in light grey on black.
constexpr std::string_view kChatScreen = "\x1b[1;1H\x1b[0;1;36;40m-- ToVAK Chat --\x1b[0;2;37;40m";
constexpr std::string_view kPageScreen = "\x1b[1;1H\x1b[0;1;33;40mSysop rufen\x1b[0;2;37;40m";
constexpr std::string_view kNotAvailableScreen = "\x1b[1;1HSysop nicht da";
constexpr std::string_view kNoTimeScreen = "\x1b[1;1HKeine Chatzeit";

// A TOVAK.CFG as keyword and value pairs, one line each.
using ConfigLines = std::vector<std::pair<std::string, std::string>>;

// Every keyword the door reads, each before every keyword or value that contains it.
inline ConfigLines DefaultConfig() {
  return {
      {"COM", "1"},           {"BAUD", "19200"},        {"SOUND", "440"},
      {"SYSWIN-X1", "3"},     {"SYSWIN-X2", "8"},       {"SYSWIN-Y2", "6"},
      {"SYSWIN-Y1", "3"},     {"STXTFGCOL", "14"},      {"STXTBGCOL", "1"},
      {"USRWIN-X1", "41"},    {"USRWIN-X2", "46"},      {"USRWIN-Y2", "14"},
      {"USRWIN-Y1", "12"},    {"UTXTFGCOL", "10"},      {"UTXTBGCOL", "0"},
      {"SYSNAME", "Otto_Meier"}, {"SYSNAME-X", "20"},   {"SYSNAME-Y", "2"},
      {"USRNAME-X", "20"},    {"USRNAME-Y", "10"},      {"USRHAND-X", "60"},
      {"USRHAND-Y", "10"},    {"REASON-X", "10"},       {"REASON-Y", "20"},
      {"LAENGE", "40"},       {"LOGFILE", "/ra/chat.log"}, {"MLAENGE", "3"},
      {"ML-TEXT", "Zu_kurz!"}, {"ML-X", "12"},          {"ML-Y", "22"},
      {"WFS-X", "20"},        {"WFS-Y", "14"},          {"ROTATE-X", "50"},
      {"ROTATE-Y", "16"},     {"WFS-S", "Bitte_warten"}, {"WFS2-S", "Der_Sysop_kommt"},
      {"WFS2-X", "22"},       {"WFS2-Y", "15"},         {"WAITBARX", "10"},
      {"WAITBARY", "17"},     {"SECWAIT", "5"},
  };
}

// The file's text: a comment line, then each pair as "KEYWORD value" and CR LF.
inline std::string ConfigText(const ConfigLines& lines) {
  std::string text = "; ToVAK Chat\r\n";
  for (const auto& [keyword, value] : lines) text += keyword + " " + value + "\r\n";
  return text;
}

// The caller that the drop file names.
constexpr std::uint16_t kCallerBaud = 19200;
constexpr std::string_view kCallerName = "Erika Muster";
constexpr std::string_view kCallerHandle = "Eri";

// The seed of the drop file's other bytes (MakeExitInfo).
constexpr unsigned kDropSeed = 19;

// The shared drop file with the caller's speed and names, WantChat 0, and a reason of
// 12 bytes left from an earlier page, so that a stored empty reason shows.
inline std::string ExitInfoBytes(std::uint16_t baud = kCallerBaud) {
  std::string bytes = fixture::MakeExitInfo(kCallerName, kCallerHandle, baud, kDropSeed);
  bytes[fixture::kPageReasonAt] = 12;
  return bytes;
}

// The drop file as it must be after an unanswered page with `reason`.
inline std::string DropWithRequest(std::string_view reason) {
  std::string bytes = ExitInfoBytes();
  bytes[fixture::kWantChatAt] = '\x01';
  bytes[fixture::kPageReasonAt] = static_cast<char>(reason.size());
  bytes.replace(fixture::kPageReasonAt + 1, reason.size(), reason);
  return bytes;
}

// A door test: the fake platform and every door module at program start.
class DoorTest : public ::testing::Test {
 public:
  void SetUp() override {
    fake::Reset();
    ResetDoorState();
    ArrangeWorld(/*fossil=*/true);
  }

  // The program's files, RA, the drop file and, when asked, a FOSSIL with carrier.
  void ArrangeWorld(bool fossil) {
    fake::SetEnv("RA", "/ra");
    if (fossil) fake::LoadFossil();
    fake::MakeDir("/ra");
    fake::PutFile(kDropPath, ExitInfoBytes());
    fake::PutFile("/door/CHAT.ANS", kChatScreen);
    fake::PutFile("/door/TOVAK.ANS", kPageScreen);
    fake::PutFile("/door/notavail.ans", kNotAvailableScreen);
    fake::PutFile("/door/notime.ans", kNoTimeScreen);
    config = DefaultConfig();
    WriteConfig();
  }

  // Changes a keyword's value (the file is written again at once).
  void SetKey(std::string_view keyword, std::string_view value) {
    for (auto& line : config)
      if (line.first == keyword) line.second = value;
    WriteConfig();
  }
  void DropKey(std::string_view keyword) {
    std::erase_if(config, [&](const auto& line) { return line.first == keyword; });
    WriteConfig();
  }
  void WriteConfig() { fake::PutFile(kConfigPath, ConfigText(config)); }

 protected:

  // The number of output calls so far: a mark for the helpers below.
  static size_t Mark() { return fake::Outputs().size(); }
  static std::string LocalSince(size_t mark) { return Since(mark, true); }
  static std::string LineSince(size_t mark) { return Since(mark, false); }

  ConfigLines config;

 private:
  static std::string Since(size_t mark, bool local) {
    std::string bytes;
    const auto& outputs = fake::Outputs();
    for (size_t i = mark; i < outputs.size(); ++i)
      if ((outputs[i].side == fake::Side::Local) == local) bytes += outputs[i].bytes;
    return bytes;
  }
};

}  // namespace doortest
