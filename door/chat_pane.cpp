// The two panes of the split-screen chat. State: SysopPane and UserPane, their
// rectangles and colours (set by the start-up) and their cursors and line buffers
// (owned by the chat). Draws nothing itself.

#include "door/chat_pane.h"

namespace {

struct State {
  ChatPane sysop;
  ChatPane user;
};
State state;

}  // namespace

ChatPane& SysopPane() { return state.sysop; }
ChatPane& UserPane() { return state.user; }

void ResetChatPanes() { state = State{}; }
