// Fuzz target: the lean line's filter against the full stream. Any bytes, some of them
// marked as a screen file's, go through the filter; both streams are read by the
// console's model of the PC screen (the same ANSI.SYS reading as the terminal renderer),
// and their cells must match after every byte, or, while the filter holds, after each
// let-go. The filter's output for one byte fits its buffer when it does not hold.
//
// Input: the first byte chooses holding (bit 0); then pieces, each a control byte (the
// length in bits 0-5, a screen file's bytes when bit 7 is set) and its bytes.

#include <cstdint>
#include <string>
#include <string_view>

#include "doorio/lean_output.h"
#include "fuzz/fuzz_input.h"
#include "sysopcon/door_screen.h"

namespace {

void Append(const char* bytes, int count, void* context) {
  static_cast<std::string*>(context)->append(bytes, static_cast<std::size_t>(count));
}

bool SameCells(const DoorScreen& a, const DoorScreen& b) {
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      if (!(a.cells[row][column] == b.cells[row][column])) return false;
    }
  }
  return true;
}

LeanState filter;
DoorScreen full;
DoorScreen lean;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const bool hold = (in.Byte() & 1) != 0;
  LeanReset(filter);
  DoorScreenStart(full);
  DoorScreenStart(lean);
  std::string sent;
  while (in.Left() > 0) {
    const std::uint8_t control = in.Byte();
    const bool screenFile = (control & 0x80) != 0;
    const std::string piece = in.Bytes(control & 0x3F);
    if (hold) LeanHold(filter);
    for (const char byte : piece) {
      LeanOut out;
      if (hold) {
        out.drain = Append;
        out.context = &sent;
      }
      LeanByte(filter, static_cast<std::uint8_t>(byte), screenFile, out);
      FUZZ_CHECK(out.length <= kLeanOutMax);
      sent.append(out.bytes, static_cast<std::size_t>(out.length));
      DoorScreenFeed(full, std::string_view(&byte, 1));
      DoorScreenFeed(lean, sent);
      sent.clear();
      if (!hold) FUZZ_CHECK(SameCells(full, lean));
    }
    LeanOut out;
    out.drain = Append;
    out.context = &sent;
    LeanPlaceCursor(filter, out);
    sent.append(out.bytes, static_cast<std::size_t>(out.length));
    DoorScreenFeed(lean, sent);
    sent.clear();
    FUZZ_CHECK(SameCells(full, lean));
  }
  return 0;
}
