/*
 * Keeps both panes in one static object, handed out by reference and reset together.
 */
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
