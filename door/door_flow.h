#pragma once
// The door's flow after the start-up: direct chat, paging or the no-chat-time screen,
// then the closing banner.

void RunDoorFlow();
