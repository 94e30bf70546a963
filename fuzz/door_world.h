#pragma once
// The fake world that the door's fuzz targets start every input from: the program in
// /door with its screens, RA=/ra with a caller's drop file, a FOSSIL with carrier and
// every module of the door at its program start. Holds no state of its own.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/door_main.h"
#include "platform/fake/fake.h"

namespace fuzz {

// Where the world keeps the door's configuration and the caller's drop file.
constexpr const char* kConfigPath = "/door/TOVAK.CFG";
constexpr const char* kDropPath = "/ra/EXITINFO.BBS";
constexpr int kDropSize = 2363;
// What a run that the script did not finish gives back instead of an exit code.
constexpr int kScriptRanOut = -2;

// A TOVAK.CFG as keyword and value pairs, one line each.
using ConfigLines = std::vector<std::pair<std::string, std::string>>;

// Every keyword the door reads, each listed before every keyword or value holding it.
inline ConfigLines DefaultConfig() {
  return {
      {"COM", "1"},          {"BAUD", "19200"},       {"SOUND", "440"},        {"SYSWIN-X1", "3"},
      {"SYSWIN-X2", "8"},    {"SYSWIN-Y2", "6"},      {"SYSWIN-Y1", "3"},      {"STXTFGCOL", "14"},
      {"STXTBGCOL", "1"},    {"USRWIN-X1", "41"},     {"USRWIN-X2", "46"},     {"USRWIN-Y2", "14"},
      {"USRWIN-Y1", "12"},   {"UTXTFGCOL", "10"},     {"UTXTBGCOL", "0"},      {"SYSNAME", "Otto_Meier"},
      {"SYSNAME-X", "20"},   {"SYSNAME-Y", "2"},      {"USRNAME-X", "20"},     {"USRNAME-Y", "10"},
      {"USRHAND-X", "60"},   {"USRHAND-Y", "10"},     {"REASON-X", "10"},      {"REASON-Y", "20"},
      {"LAENGE", "40"},      {"LOGFILE", "/ra/chat.log"}, {"MLAENGE", "3"},    {"ML-TEXT", "Zu_kurz!"},
      {"ML-X", "12"},        {"ML-Y", "22"},          {"WFS-X", "20"},         {"WFS-Y", "14"},
      {"ROTATE-X", "50"},    {"ROTATE-Y", "16"},      {"WFS-S", "Bitte_warten"}, {"WFS2-S", "Der_Sysop_kommt"},
      {"WFS2-X", "22"},      {"WFS2-Y", "15"},        {"WAITBARX", "10"},      {"WAITBARY", "17"},
      {"SECWAIT", "5"},
  };
}

// The file's text: a comment line, then each pair as "KEYWORD value" and CR LF.
inline std::string ConfigText(const ConfigLines& lines) {
  std::string text = "; ToVAK Chat\r\n";
  for (const auto& [keyword, value] : lines) text += keyword + " " + value + "\r\n";
  return text;
}

// A drop file whose every byte follows its offset, with a caller's speed and names.
inline std::string DropFileBytes(std::uint16_t baud = 19200) {
  std::string bytes(kDropSize, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 251);
  bytes[0] = static_cast<char>(baud & 0xFF);
  bytes[1] = static_cast<char>(baud >> 8);
  auto put = [&](std::size_t offset, std::string_view text) {
    bytes[offset] = static_cast<char>(text.size());
    bytes.replace(offset + 1, text.size(), text);
  };
  put(241, "Erika Muster");
  put(507, "Eri");
  bytes[1317] = '\0';
  return bytes;
}

// A fresh fake world with the default configuration; every door module reset.
inline void ResetWorld() {
  fake::Reset();
  ResetDoorState();
  fake::SetEnv("RA", "/ra");
  fake::LoadFossil();
  fake::MakeDir("/ra");
  fake::PutFile(kDropPath, DropFileBytes());
  fake::PutFile("/door/CHAT.ANS", "\x1b[1;1H-- ToVAK Chat --");
  fake::PutFile("/door/TOVAK.ANS", "\x1b[1;1HSysop rufen");
  fake::PutFile("/door/notavail.ans", "\x1b[1;1HSysop nicht da");
  fake::PutFile("/door/notime.ans", "\x1b[1;1HKeine Chatzeit");
  fake::PutFile(kConfigPath, ConfigText(DefaultConfig()));
}

// Runs `body` as a piece of the program: its exit code, -1 when it returned, and
// kScriptRanOut when it waited for input the script never gives.
template <typename F>
int RunDoor(F&& body) {
  try {
    return fake::RunFn(body);
  } catch (const fake::ScriptExhausted&) {
    return kScriptRanOut;
  }
}

// True when the plain console shows a run-time error report.
inline bool RunTimeErrorShown() { return fake::LocalBytes().find("Runtime error") != std::string::npos; }

}  // namespace fuzz
