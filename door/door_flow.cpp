#include "door/door_flow.h"

#include <string_view>

#include "chattime/chat_time_check.h"
#include "config/config_reader.h"
#include "board_files/exit_info.h"
#include "records/call_record.h"
#include "door/chat.h"
#include "door/paging.h"
#include "door/start_up.h"
#include "doorio/door_io.h"
#include "doorio/fossil.h"
#include "doorio/idle_watch.h"
#include "doorio/number_text.h"
#include "doorio/text_effects.h"
#include "platform/platform.h"

namespace {

constexpr std::string_view kTitle = "            ToVAK ChAt V0.2 ";
constexpr std::string_view kCredits = "        Sysop-Chat f\x81r RA-Mailbox";
static_assert(kTitle.size() == 28, "the title is flashed as 28 characters");
static_assert(kCredits.size() == 33, "the credits line is 33 characters, 8 of them blanks");
static_assert(kCredits.find_first_not_of(' ') == 8, "the credits line starts with 8 blanks");
constexpr unsigned kBannerPause = 150;

// "-s" counts only as the whole of parameter 1 or 2, in small letters.
bool DirectChatRequested() { return ParamStr(1) == "-s" || ParamStr(2) == "-s"; }

// "Nächster Chat: Mo 18:00" at NEXTCHAT-X, NEXTCHAT-Y when both are set, in the colour
// the screen file ends in; nothing when the table allows no half hour at all.
void ShowNextChat() {
  Text x;
  Text y;
  if (!FindKeywordValue("NEXTCHAT-X", x) || !FindKeywordValue("NEXTCHAT-Y", y)) return;
  int day = 0;
  int slot = 0;
  if (!NextChatSlot(day, slot)) return;
  constexpr const char* kDayNames[] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
  const Text text = "N\x84" "chster Chat: " + Text(kDayNames[day]) + " " + TwoDigitText(slot / 2) + ":" +
                    TwoDigitText(slot % 2 * 30);
  DoorGotoXY(static_cast<std::uint8_t>(TextToNumber(x)), static_cast<std::uint8_t>(TextToNumber(y)));
  DoorWrite(text);
}

void ShowNoChatTime() {
  DoorShowAnsiFile(HomePath() + kNoTimeScreenName);
  ShowNextChat();
  DoorDiscardKeysAndWait();
}

void ShowClosing() {
  DoorSetColor(7, 0);
  DoorClearRows(0, 25);
  FlashText(kTitle, 20, 9, kBannerPause);
  FlashText(kCredits, 20, 10, kBannerPause);
}

// The idle limit ran out: the call ends as on a lost carrier, its outcome Idle.
void EndIdleCall() {
  RecordIdle();
  EndProgram(0);
}

// IDLEMIN, minutes; missing or 0: the door waits for the caller as long as it takes.
// Only a caller on a line is watched: a local call has the sysop at the keyboard.
void StartIdleWatch() {
  Text minutes;
  if (CarrierAtStart() && FindKeywordValue("IDLEMIN", minutes)) IdleWatchStart(TextToNumber(minutes), EndIdleCall);
}

}  // namespace

void RunDoorFlow() {
  StartIdleWatch();
  if (DirectChatRequested()) {
    SetWantChat(false);
    RecordCallBegun();
    RecordOutcome(CallOutcome::DirectChat);
    RunChat();
  } else if (ChatTimeAllowed()) {
    RecordCallBegun();
    PageSysop();
  } else {
    RecordCallBegun();
    RecordOutcome(CallOutcome::NoChatTime);
    ShowNoChatTime();
  }
  ShowClosing();
}
