// Fuzz target: what reaches the sysop's terminal from a door's bytes, and the console
// socket's frames. The terminal renderer and the console's screen of a door let out no
// control but their own sequences (cursor place and moves, save and restore, erase,
// attributes, line wrap, the cursor shown or hidden): no other ESC, no C1 control in
// UTF-8 or, on an 8-bit terminal, as a byte. The screen's cursor stays on the screen and
// a second drawing with nothing new sends nothing. A caller's text made clean
// holds no control at all. The frame decoder takes the same frames however the stream
// is cut.
//
// Input: the first byte chooses UTF-8 (bit 0) and where the stream is cut (the rest).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console_link/console_frame.h"
#include "fuzz/fuzz_input.h"
#include "sysopcon/clean_text.h"
#include "sysopcon/door_screen.h"
#include "terminal/ansi_render.h"

namespace {

bool Digits(std::string_view text) {
  for (char c : text) {
    if (!(c >= '0' && c <= '9') && c != ';') return false;
  }
  return true;
}

// Every ESC in `out` begins one of the renderer's or the screen's own sequences, and
// no control code other than the ones that act on the PC's screen stands alone.
bool OnlyOwnControls(std::string_view out, bool utf8) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto byte = static_cast<unsigned char>(out[i]);
    if (!utf8 && byte >= 0x80 && byte < 0xA0) return false;
    if (utf8 && byte == 0xC2 && i + 1 < out.size()) {
      const auto next = static_cast<unsigned char>(out[i + 1]);
      if (next >= 0x80 && next < 0xA0) return false;
    }
    if (byte == 27) {
      if (i + 1 >= out.size()) return false;
      if (out[i + 1] == '7' || out[i + 1] == '8') {
        ++i;
        continue;
      }
      if (out[i + 1] != '[') return false;
      std::size_t end = i + 2;
      while (end < out.size() && ((out[end] >= '0' && out[end] <= '9') || out[end] == ';' || out[end] == '?')) ++end;
      if (end >= out.size()) return false;
      const std::string_view params = out.substr(i + 2, end - i - 2);
      const char final = out[end];
      const bool mode = params == "?7" || params == "?25";
      if (std::string_view("HABCDJKm").find(final) != std::string_view::npos) {
        if (!Digits(params)) return false;
      } else if (final == 'h' || final == 'l') {
        if (!mode) return false;
      } else {
        return false;
      }
      i = end;
      continue;
    }
    if (byte < 32 && byte != 7 && byte != 8 && byte != 9 && byte != 10 && byte != 13) return false;
  }
  return true;
}

std::vector<std::string> Frames(std::string_view bytes, std::size_t cut) {
  FrameDecoder decoder;
  FrameDecodeStart(decoder, "OE");
  std::vector<std::string> frames;
  for (std::string_view piece : {bytes.substr(0, cut), bytes.substr(cut)}) {
    while (!piece.empty()) {
      char type = 0;
      const FrameStep step = FrameDecode(decoder, piece, type);
      if (step == FrameStep::Broken) {
        frames.push_back("broken");
        return frames;
      }
      if (step == FrameStep::Frame) frames.push_back(type + decoder.payload);
    }
  }
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::uint8_t choice = input.Byte();
  const bool utf8 = choice & 1;
  const std::string door = input.Rest();

  AnsiRender render;
  AnsiRenderStart(render, utf8);
  std::string rendered;
  AnsiRenderText(render, door, rendered);
  FUZZ_CHECK(OnlyOwnControls(rendered, utf8));

  DoorScreen screen;
  DoorScreenStart(screen);
  DoorScreenFeed(screen, door);
  FUZZ_CHECK(screen.row >= 0 && screen.row < kScreenRows && screen.column >= 0 && screen.column < kScreenColumns);
  DoorScreen shown;
  DoorScreenUnknown(shown);
  std::string drawn;
  DoorScreenDraw(screen, shown, utf8, drawn);
  // The bells the screen rang come out as BEL; nothing else of the door's bytes acts.
  FUZZ_CHECK(OnlyOwnControls(drawn, utf8));
  std::string again;
  DoorScreenDraw(screen, shown, utf8, again);
  FUZZ_CHECK(again.empty());

  const std::string clean = CleanDoorText(door, door.size());
  for (unsigned char byte : clean) FUZZ_CHECK(byte >= 32 && byte != 127);
  FUZZ_CHECK(clean.find("\xc2\x80") == std::string::npos);

  const std::size_t cut = door.empty() ? 0 : (choice >> 1) % (door.size() + 1);
  FUZZ_CHECK(Frames(door, cut) == Frames(door, door.size()));
  return 0;
}
