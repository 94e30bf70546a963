#include "door/chat.h"

#include "config/config_reader.h"
#include "board_files/exit_info.h"
#include "records/call_record.h"
#include "door/start_up.h"
#include "records/transcript.h"
#include "doorio/door_io.h"
#include "doorio/fossil.h"
#include "doorio/idle_watch.h"
#include "doorio/key_codes.h"
#include "doorio/text_effects.h"
#include "platform/platform.h"

namespace {

// Set by ESC and cleared only by ResetChat, not by RunChat.
struct State {
  bool chatEnd = false;
};
State state;

constexpr std::uint8_t kNextForeground = 6;  // Ctrl-F
constexpr std::uint8_t kNextBackground = 2;  // Ctrl-B
constexpr int kForegrounds = 16;
constexpr int kBackgrounds = 8;

// Positions and colours reach the output as their low 8 bits.
std::uint8_t Low8(int value) { return static_cast<std::uint8_t>(value); }

// A setting of 300 ends up as column or row 44.
void GotoXY16(int column, int row) { DoorGotoXY(Low8(column), Low8(row)); }

void SetPaneColor(const ChatPane& pane) { DoorSetColor(Low8(pane.Fg), Low8(pane.Bg)); }

// The line buffer of a screen row; null for a row the buffers do not cover, so that odd
// settings can never reach outside them.
PaneLine* LineOfRow(ChatPane& pane, int row) {
  if (row < 1 || row > kPaneRows) return nullptr;
  return &pane.Lines[row];
}

Text LineText(ChatPane& pane, int row) {
  const PaneLine* line = LineOfRow(pane, row);
  return line ? Text(*line) : Text();
}

void EmptyLine(ChatPane& pane, int row) {
  if (PaneLine* line = LineOfRow(pane, row)) line->Assign({});
}

// Blanks columns X1 to X2 of `row`, one write per blank.
void BlankRow(const ChatPane& pane, int row) {
  GotoXY16(pane.X1, row);
  for (int column = pane.X1; column <= pane.X2; ++column) DoorWrite(" ");
}

// Leaves CurX alone; callers set it to X1 first.
void NextRow(ChatPane& pane) {
  if (pane.CurY < pane.Y2) {
    ++pane.CurY;
  } else {
    ScrollPane(pane);
  }
}

// The sample is neither kept in the line buffer nor steps the cursor, so the next character typed
// overwrites it.
void ShowColorSample(const ChatPane& pane) {
  GotoXY16(pane.CurX, pane.CurY);
  SetPaneColor(pane);
  DoorWrite("P");
}

// Compares addresses: a copy of the sysop's pane would count as the caller's.
ChatSide SideOf(const ChatPane& pane) { return &pane == &SysopPane() ? ChatSide::Sysop : ChatSide::Caller; }

// The sysop console is told the text as the transcript takes it, for its chat view.
void TellConsole(const ChatPane& pane, std::uint8_t what) {
  const char text = static_cast<char>(what);
  ConsoleReportChat(SideOf(pane) == ChatSide::Sysop, std::string_view(&text, 1));
}

void TypeCharacter(ChatPane& pane, std::uint8_t key) {
  GotoXY16(pane.CurX, pane.CurY);
  if (PaneLine* line = LineOfRow(pane, pane.CurY)) line->Append(static_cast<char>(key));
  DoorWriteChar(static_cast<char>(key));
  TranscriptCharacter(SideOf(pane), static_cast<char>(key));
  TellConsole(pane, key);
  if (pane.CurX + 1 <= pane.X2) {
    ++pane.CurX;
  } else {
    TranscriptLineEnd(SideOf(pane));
    TellConsole(pane, kReturn);
    pane.CurX = pane.X1;
    NextRow(pane);
  }
}

}  // namespace

void ResetChat() { state = State{}; }

void RunChat() {
  DoorClearRows(0, 23);
  DoorShowAnsiFile(HomePath() + kChatScreenShownName);

  const std::int32_t sysNameX = GetKeywordNumber("SYSNAME-X");
  const std::int32_t sysNameY = GetKeywordNumber("SYSNAME-Y");
  GotoXY16(sysNameX, sysNameY);
  DoorWrite(GetKeywordValue("SYSNAME"));

  ReadCallerNames();
  const std::int32_t userNameX = GetKeywordNumber("USRNAME-X");
  const std::int32_t userNameY = GetKeywordNumber("USRNAME-Y");
  GotoXY16(userNameX, userNameY);
  DoorWriteCallerText(CallerName());
  const std::int32_t handleX = GetKeywordNumber("USRHAND-X");
  const std::int32_t handleY = GetKeywordNumber("USRHAND-Y");
  GotoXY16(handleX, handleY);
  DoorWriteCallerText(CallerHandle());

  for (ChatPane* pane : {&SysopPane(), &UserPane()}) {
    pane->CurX = pane->X1;
    pane->CurY = pane->Y1;
  }
  if (ConsoleKeyPressed()) ConsoleReadKey();
  // From here on no key of the sysop's is discarded: a console may send what it held.
  ConsoleReportChat(true, {});

  IdleWatchKey();
  FossilLeanChat(true);
  for (;;) {
    IdleRest();
    if (!FossilCharWaiting() && !ConsoleKeyPressed()) continue;
    // The sysop's keys count as the caller's: a chat goes on while either side types.
    IdleWatchKey();
    if (ConsoleKeyPressed()) {
      const std::uint8_t key = ConsoleReadKey();
      SetPaneColor(SysopPane());
      HandlePaneKey(SysopPane(), key);
    }
    if (FossilCharWaiting()) {
      const std::uint8_t character = FossilReceiveChar();
      SetPaneColor(UserPane());
      HandlePaneKey(UserPane(), character);
    }
    if (state.chatEnd) {
      FossilLeanChat(false);
      RecordChatEnded();
      return;
    }
  }
}

void HandlePaneKey(ChatPane& pane, std::uint8_t key) {
  switch (key) {
    case kReturn:
      TranscriptLineEnd(SideOf(pane));
      TellConsole(pane, kReturn);
      pane.CurX = pane.X1;
      NextRow(pane);
      GotoXY16(pane.CurX, pane.CurY);
      break;
    case kEscape:
      state.chatEnd = true;
      break;
    case kBackspace:
      // There is no step back into the row above.
      if (pane.CurX > pane.X1) {
        --pane.CurX;
        if (PaneLine* line = LineOfRow(pane, pane.CurY)) line->RemoveLast();
        TranscriptBackspace(SideOf(pane));
        TellConsole(pane, kBackspace);
        GotoXY16(pane.CurX, pane.CurY);
        DoorWrite(" ");
      }
      break;
    case kNextForeground:
      pane.Fg = static_cast<std::int16_t>(pane.Fg + 1 >= kForegrounds ? 0 : pane.Fg + 1);
      ShowColorSample(pane);
      break;
    case kNextBackground:
      pane.Bg = static_cast<std::int16_t>(pane.Bg + 1 >= kBackgrounds ? 0 : pane.Bg + 1);
      ShowColorSample(pane);
      break;
    default:
      TypeCharacter(pane, key);
      break;
  }
}

// With Y1 2 and Y2 10, the texts of rows 9 and 10 are redrawn on rows 2 and 3, rows 4 to 10 are
// blanked and typing goes on in row 4.
void ScrollPane(ChatPane& pane) {
  pane.CurY = static_cast<std::int16_t>(pane.Y1 + 2);
  const int top = pane.Y1;
  const int last = pane.Y2;

  BlankRow(pane, top);
  GotoXY16(pane.X1, top);
  DoorWrite(LineText(pane, last - 1));

  BlankRow(pane, top + 1);
  GotoXY16(pane.X1, top + 1);
  DoorWrite(LineText(pane, last));

  for (int row = top + 2; row <= last; ++row) BlankRow(pane, row);

  // Emptied only after both texts are drawn. These two buffers are the ones read back, so old text
  // left here would reappear at the next scroll.
  EmptyLine(pane, last);
  EmptyLine(pane, last - 1);
}
