// Fuzz target: the split-screen chat with any pane settings that the start-up accepts
// (rows 1 to 50 with at least three rows, columns 0 to 255 with X1 <= X2, any colours)
// and any key streams from both sides. Either the keys go straight to HandlePaneKey
// and ScrollPane, or the whole door runs a direct chat ("-s") with the keys queued at
// the local keyboard and on the line and a last ESC. The cursor of each pane never
// leaves its rectangle; the direct chat ends with exit code 0.
//
// Input: mode, the two panes' settings (6 bytes each, colours 2 bytes each), then
// pairs of (side and delay, key).

#include <cstdint>
#include <string>

#include "door/chat.h"
#include "door/chat_pane.h"
#include "doorio/door_io.h"
#include "fuzz/door_world.h"
#include "fuzz/fuzz_input.h"
#include "platform/fake/fake.h"

namespace {

enum Mode : std::uint8_t {
  kWholeDoor = 1,     // run DoorMain with "-s"; otherwise HandlePaneKey directly
  kLocalSwitch = 2,   // with "-l" (whole door), or IoMode LocalOnly (direct)
  kRemoteOnly = 4,    // IoMode RemoteOnly (direct)
  kCarrierDrop = 8,   // the carrier drops during the chat (whole door)
};

struct PaneSetting {
  std::int16_t x1, x2, y1, y2, fg, bg;
};

PaneSetting ReadPaneSetting(fuzz::Input& input) {
  PaneSetting p{};
  p.y1 = static_cast<std::int16_t>(1 + input.Below(48));
  p.y2 = static_cast<std::int16_t>(p.y1 + 2 + input.Byte() % (49 - p.y1));
  p.x1 = static_cast<std::int16_t>(input.Below(256));
  p.x2 = static_cast<std::int16_t>(p.x1 + input.Byte() % (256 - p.x1));
  p.fg = static_cast<std::int16_t>(input.Byte() | (input.Byte() << 8));
  p.bg = static_cast<std::int16_t>(input.Byte() | (input.Byte() << 8));
  return p;
}

void CheckCursor(const ChatPane& pane) {
  FUZZ_CHECK(pane.X1 <= pane.CurX && pane.CurX <= pane.X2);
  FUZZ_CHECK(pane.Y1 <= pane.CurY && pane.CurY <= pane.Y2);
  for (const PaneLine& line : pane.Lines) FUZZ_CHECK(line.Length() <= kPaneLineMax);
}

void SetPane(ChatPane& pane, const PaneSetting& p) {
  pane.X1 = p.x1;
  pane.X2 = p.x2;
  pane.Y1 = p.y1;
  pane.Y2 = p.y2;
  pane.Fg = p.fg;
  pane.Bg = p.bg;
  pane.CurX = p.x1;
  pane.CurY = p.y1;
}

void RunKeysDirectly(std::uint8_t mode, const PaneSetting& sysop, const PaneSetting& user, fuzz::Input& input) {
  fuzz::ResetWorld();
  SetIoMode((mode & kLocalSwitch) ? IoMode::LocalOnly : (mode & kRemoteOnly) ? IoMode::RemoteOnly : IoMode::Both);
  SetPane(SysopPane(), sysop);
  SetPane(UserPane(), user);
  while (input.Left() >= 2) {
    const std::uint8_t control = input.Byte();
    const std::uint8_t key = input.Byte();
    ChatPane& pane = (control & 1) ? UserPane() : SysopPane();
    // Now and then a scroll on its own, as a full pane's wrap makes it.
    const int code = fuzz::RunDoor([&] {
      if ((control & 0xFE) == 0xFE) {
        ScrollPane(pane);
      } else {
        HandlePaneKey(pane, key);
      }
    });
    FUZZ_CHECK(code == -1);
    CheckCursor(pane);
  }
}

std::string Number(int value) { return std::to_string(value); }

void RunWholeChat(std::uint8_t mode, const PaneSetting& sysop, const PaneSetting& user, fuzz::Input& input) {
  fuzz::ResetWorld();
  fuzz::ConfigLines config = fuzz::DefaultConfig();
  auto set = [&](const char* keyword, int value) {
    for (auto& line : config)
      if (line.first == keyword) line.second = Number(value);
  };
  set("SYSWIN-X1", sysop.x1);
  set("SYSWIN-X2", sysop.x2);
  set("SYSWIN-Y1", sysop.y1);
  set("SYSWIN-Y2", sysop.y2);
  set("STXTFGCOL", sysop.fg);
  set("STXTBGCOL", sysop.bg);
  set("USRWIN-X1", user.x1);
  set("USRWIN-X2", user.x2);
  set("USRWIN-Y1", user.y1);
  set("USRWIN-Y2", user.y2);
  set("UTXTFGCOL", user.fg);
  set("UTXTBGCOL", user.bg);
  fake::PutFile(fuzz::kConfigPath, fuzz::ConfigText(config));
  if (mode & kLocalSwitch) {
    fake::SetParams({"/door/chatdoor", "-s", "-l"});
  } else {
    fake::SetParams({"/door/chatdoor", "-s"});
  }

  // The keys come after the start-up's pause.
  long at = 600;
  while (input.Left() >= 2) {
    const std::uint8_t control = input.Byte();
    const std::string key(1, static_cast<char>(input.Byte()));
    at += control >> 1;
    if (control & 1) {
      fake::QueueLine(key, at);
    } else {
      fake::QueueKeys(key, at);
    }
  }
  if (mode & kCarrierDrop) fake::DropCarrierAt(600 + (at - 600) / 2);
  fake::QueueKeys("\x1b", at + 1);
  FUZZ_CHECK(fuzz::RunDoor(DoorMain) == 0);
  CheckCursor(SysopPane());
  CheckCursor(UserPane());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::uint8_t mode = input.Byte();
  const PaneSetting sysop = ReadPaneSetting(input);
  const PaneSetting user = ReadPaneSetting(input);
  if (mode & kWholeDoor) {
    RunWholeChat(mode, sysop, user, input);
  } else {
    RunKeysDirectly(mode, sysop, user, input);
  }
  return 0;
}
