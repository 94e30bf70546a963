#pragma once
// The layout of the board's drop file EXITINFO.BBS, as far as this system reads or
// writes it: one record of 2363 bytes, numbers little-endian, texts as a length byte
// followed by the field's room. The door and make_board both take it from here.
// Constants only.

// The drop file's name in the board's RA directory, found as DOS finds names.
constexpr char kExitInfoName[] = "exitinfo.bbs";
constexpr int kExitInfoSize = 2363;
constexpr int kBaudRateOffset = 0;       // unsigned 16-bit; 0 for a local log-on
constexpr int kUserNameOffset = 241;     // text, room for kNameRoom
constexpr int kUserHandleOffset = 507;   // text, room for kNameRoom
constexpr int kNameRoom = 35;            // the board keeps names as String[35]
constexpr int kWantChatOffset = 1317;    // one byte, 1 or 0
constexpr int kPageReasonOffset = 2182;  // text, room for kPageReasonRoom
constexpr int kPageReasonRoom = 80;
