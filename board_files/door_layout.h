#pragma once
// The facts about the door's files that the door, chatdoor-check and make_board share:
// the names of the door directory's files, the chat-time table's size, the chat's pane
// rows and name lengths, and the layout of the board's drop file EXITINFO.BBS as far
// as this system reads or writes it. Constants only.

// ---------------------------------------------------------------- the door directory
// Names are found as DOS finds them: the exact name first, else one that matches it
// ignoring the case of a-z. Two spellings of one file are the same file unless both
// are there.

// TOVAK.CFG: the start-up tests it by this name, and the page reads its settings so.
constexpr char kConfigName[] = "TOVAK.CFG";
// The start-up (and a direct chat) reads its settings by this spelling.
constexpr char kStartUpConfigName[] = "tovak.cfg";
// The chat screen: the start-up tests it by the first spelling, the chat shows the file
// of the second.
constexpr char kChatScreenName[] = "CHAT.ANS";
constexpr char kChatScreenShownName[] = "CHAT.ans";
// The page's screen, the not-available screen, the no-chat-time screen.
constexpr char kPageScreenName[] = "TOVAK.ANS";
constexpr char kNotAvailableScreenName[] = "notavail.ans";
constexpr char kNoTimeScreenName[] = "notime.ans";

// The weekly chat-time table: its file and its size in bytes.
constexpr char kChatTimeFileName[] = "TOV_TIME.K7R";
constexpr int kChatTimeSize = 336;

// ---------------------------------------------------------------- the chat screen

// The chat keeps lines for screen rows 1 to kPaneRows; a pane lies within them.
constexpr int kPaneRows = 50;
// The caller's name and handle as the chat screen shows them: the first 20 characters.
constexpr int kCallerTextMax = 20;

// ---------------------------------------------------------------- EXITINFO.BBS
// One record of 2363 bytes, numbers little-endian, texts as a length byte followed by
// the field's room.

// The drop file's name in the board's RA directory, as the door looks it up, and as
// boards (and make_board) write it.
constexpr char kExitInfoName[] = "exitinfo.bbs";
constexpr char kExitInfoWrittenName[] = "EXITINFO.BBS";
constexpr int kExitInfoSize = 2363;
constexpr int kBaudRateOffset = 0;       // unsigned 16-bit; 0 for a local log-on
constexpr int kUserNameOffset = 241;     // text, room for kNameRoom
constexpr int kUserHandleOffset = 507;   // text, room for kNameRoom
constexpr int kNameRoom = 35;            // the board keeps names as String[35]
constexpr int kWantChatOffset = 1317;    // one byte, 1 or 0
constexpr int kPageReasonOffset = 2182;  // text, room for kPageReasonRoom
constexpr int kPageReasonRoom = 80;
