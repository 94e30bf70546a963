/*
 * Gathers bytes and decimal numbers for the line, and decides whether a terminal cell already
 * shows what is wanted.
 */
#include "doorio/lean_parts.h"

void LeanPut(LeanOut& out, char byte) {
  // Draining waits for the byte that no longer fits, so the last bytes stay in `out` for the
  // caller.
  if (out.length == kLeanOutMax && out.drain != nullptr) {
    out.drain(out.bytes, out.length, out.context);
    out.length = 0;
  }
  if (out.length < kLeanOutMax) out.bytes[out.length++] = byte;
}

void LeanPut(LeanOut& out, std::string_view bytes) {
  for (const char byte : bytes) LeanPut(out, byte);
}

void LeanPutNumber(LeanOut& out, int value) {
  char digits[8];
  int count = 0;
  // Zero still gives one digit; 25 is stored as 5, 2 and sent backwards.
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && count < 8);
  while (count > 0) LeanPut(out, digits[--count]);
}

bool LeanAlike(const LeanState& state, const LeanCell& have, const LeanCell& want) {
  // An unknown colour matches nothing, not even itself; this also keeps the indexes below from
  // becoming -1.
  if (have.color == 0 || want.color == 0 || have.glyph != want.glyph) return false;
  if (have.color == want.color && !have.erased) return true;
  // With margins (a VT terminal) a blank of a plain colour shows its background alone,
  // whatever its foreground.
  if (want.glyph != ' ' || (!have.erased && !state.margins)) return false;
  const int a = have.color - 1;
  const int b = want.color - 1;
  return state.colorPlain[a] && state.colorPlain[b] && state.colorBackground[a] == state.colorBackground[b];
}
