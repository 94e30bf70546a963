#include "door/start_up.h"

#include "board_files/bbs_paths.h"
#include "config/config_reader.h"
#include "board_files/exit_info.h"
#include "board_files/file_exists.h"
#include "door/chat_pane.h"
#include "door/number16.h"
#include "doorio/door_io.h"
#include "doorio/fossil.h"
#include "doorio/number_text.h"
#include "platform/platform.h"
#include "platform/runtime.h"

namespace {

struct State {
  Text homePath;
  std::int16_t soundHz = 0;
};
State state;

constexpr int kColorError = 12;
constexpr int kColorNormal = 7;
constexpr int kSwitchParams = 10;  // "-l" counts in parameters 1 to 10

// The refusals of pane settings, one line each on the 80-column screen.
constexpr std::string_view kSysopRowsRefused =
    " X SYSWIN-Y1/SYSWIN-Y2 ung\x81ltig (Zeilen 1 bis 50, mindestens drei Zeilen) ";
constexpr std::string_view kSysopColumnsRefused =
    " X SYSWIN-X1/SYSWIN-X2 ung\x81ltig (X2 nicht kleiner als X1) ";
constexpr std::string_view kUserRowsRefused =
    " X USRWIN-Y1/USRWIN-Y2 ung\x81ltig (Zeilen 1 bis 50, mindestens drei Zeilen) ";
constexpr std::string_view kUserColumnsRefused =
    " X USRWIN-X1/USRWIN-X2 ung\x81ltig (X2 nicht kleiner als X1) ";
constexpr std::string_view kRaTooLong = " X RA zu lang (mit exitinfo.bbs mehr als 255 Zeichen) ";
static_assert(kRaTooLong.size() < 80 && kSysopRowsRefused.size() < 80 && kSysopColumnsRefused.size() < 80 &&
                  kUserRowsRefused.size() < 80 && kUserColumnsRefused.size() < 80,
              "one screen line each");

void WriteLine(const Text& line) { CrtWriteLn(line.View()); }

[[noreturn]] void StopInColor(const Text& line) {
  TextColor(kColorError);
  WriteLine(line);
  TextColor(kColorNormal);
  EndProgram(0);
}

// The six settings of one pane, in the order of reading: Y2 before Y1.
void ReadPane(ChatPane& pane, const char* x1, const char* x2, const char* y2, const char* y1,
              const char* fg, const char* bg) {
  pane.X1 = ReadNumber16(x1);
  pane.X2 = ReadNumber16(x2);
  pane.Y2 = ReadNumber16(y2);
  pane.Y1 = ReadNumber16(y1);
  pane.Fg = ReadNumber16(fg);
  pane.Bg = ReadNumber16(bg);
}

// The chat keeps lines for screen rows 1 to 50, its scroll needs three rows and its
// wrap a last column not left of the first; a pane outside that is refused before any
// flow runs, so the chat never leaves its buffers. Any first column is drawn as given.
void RefuseUnfitPane(const ChatPane& pane, std::string_view rowsLine, std::string_view columnsLine) {
  const bool rowsFit = pane.Y1 >= 1 && pane.Y2 <= kPaneRows && pane.Y2 - pane.Y1 >= 2;
  if (!rowsFit) StopInColor(rowsLine);
  const bool columnsFit = pane.X1 <= pane.X2;
  if (!columnsFit) StopInColor(columnsLine);
}

}  // namespace

const Text& HomePath() { return state.homePath; }
std::int16_t SoundHz() { return state.soundHz; }
void ResetStartUp() { state = State{}; }

void StartUp() {
  ClrScr();
  state.homePath = GetHomePath();
  GetRaPath();
  if (!DropFileNameFits()) StopInColor(kRaTooLong);

  const char* const ownFiles[] = {kConfigName, kChatScreenName, kPageScreenName};
  for (const char* name : ownFiles) {
    const Text path = state.homePath + std::string_view(name);
    if (!FileExists(path)) StopInColor(" * " + path + " NICHT gefunden ");
    WriteLine(" * " + path + " gefunden ");
  }

  SelectConfigFile(kStartUpConfigName);
  SetIoMode(StartupChecks(kStartUpConfigName) ? IoMode::Both : IoMode::LocalOnly);
  if (IsLocalCall()) SetIoMode(IoMode::LocalOnly);
  state.soundHz = ReadNumber16("SOUND");

  SelectConfigFile(kStartUpConfigName);
  ReadPane(SysopPane(), "SYSWIN-X1", "SYSWIN-X2", "SYSWIN-Y2", "SYSWIN-Y1", "STXTFGCOL", "STXTBGCOL");
  ReadPane(UserPane(), "USRWIN-X1", "USRWIN-X2", "USRWIN-Y2", "USRWIN-Y1", "UTXTFGCOL", "UTXTBGCOL");
  RefuseUnfitPane(SysopPane(), kSysopRowsRefused, kSysopColumnsRefused);
  RefuseUnfitPane(UserPane(), kUserRowsRefused, kUserColumnsRefused);

  Delay(500);
  CrtWriteLn();
}

bool StartupChecks(const Text& configName) {
  SelectConfigFile(configName);
  // COM is 1-based, the FOSSIL port 0-based; taken in 16 bits first, as the field is.
  const std::int16_t port = Low16(ReadNumber16("COM") - 1);
  const std::int32_t speed = GetKeywordNumber("BAUD");
  bool localSwitch = false;
  bool failed = false;

  for (int i = 1; i <= kSwitchParams; ++i) {
    if (ParamStr(i) == "-l") localSwitch = true;
  }

  if (!localSwitch) {
    const Text settings = "(COM" + NumberToText(Low16(port + 1)) + "/BAUD " + LongToText(speed) + ")";
    if (FossilInit(static_cast<std::uint16_t>(port), static_cast<std::uint16_t>(speed))) {
      WriteLine(" * Fossil gefunden " + settings);
    } else {
      failed = true;
      TextColor(kColorError);
      WriteLine(" X Fossil nicht gefunden !!!! " + settings);
      TextColor(kColorNormal);
    }
  }

  WriteLine(" * RA Variable wurde gefunden. (RA=" + GetRaPath() + ")");
  WriteLine(" * HOMEPATH gefunden (Homepath=" + GetHomePath() + ")");

  if (failed) {
    TextColor(kColorError);
    WriteLine(" XXX Ein Fehler ist aufgetreten !!!! Bitte beheben Sie ihn XXX ");
    EndProgram(0);
  }
  return !localSwitch;
}
