/*
 * Sets the order of the door's run: reset, console, start-up, flow, end.
 */
#include "door/door_main.h"

#include "chattime/chat_time_check.h"
#include "config/config_reader.h"
#include "board_files/exit_info.h"
#include "records/call_record.h"
#include "records/page_lookup.h"
#include "door/chat.h"
#include "door/chat_pane.h"
#include "door/door_flow.h"
#include "door/paging.h"
#include "door/start_up.h"
#include "records/transcript.h"
#include "doorio/door_console.h"
#include "doorio/door_io.h"
#include "doorio/idle_watch.h"
#include "doorio/fossil.h"
#include "platform/platform.h"
#include "platform/runtime.h"

void DoorMain() {
  // The program starts from the same state as every test does.
  ResetDoorState();
  DoorOpenConsole();
  StartUp();
  RunDoorFlow();
  // Reached only when RunDoorFlow returns; a page reason left with ESC or too short ends the
  // program inside the paging.
  EndProgram(0);
}

// A module that gains state needs its reset here, or one test's state reaches the next.
void ResetDoorState() {
  ResetChatPanes();
  ResetChat();
  ResetStartUp();
  ResetPaging();
  ResetChatTimeCheck();
  ResetDoorIo();
  ResetIdleWatch();
  ResetFossil();
  ResetConfigReader();
  ResetExitInfo();
  ResetCallRecord();
  ResetPageLookup();
  ResetTranscript();
  ResetPlainConsole();
}
