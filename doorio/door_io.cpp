/*
 * Turns output requests into bytes for the sides picked by ioMode, the console first and then the
 * FOSSIL line. Text goes to the line a character at a time, while cursor, colour and clear
 * sequences are built in the shared ansiScratch and leave as one block through RouteScratch, so a
 * builder must empty it first and finish before another starts. Key reads poll the same sides in
 * the same order and report a taken key to the idle watch.
 */
#include "doorio/door_io.h"

#include "doorio/door_console.h"
#include "doorio/fossil.h"
#include "doorio/idle_watch.h"
#include "doorio/key_codes.h"
#include "doorio/number_text.h"
#include "doorio/text_effects.h"
#include "platform/platform.h"
#include "platform/runtime.h"

namespace {

struct State {
  IoMode ioMode = IoMode::Both;
  Text ansiScratch;
  std::int16_t rowCounter = 0;
};
State state;

constexpr int kAnsiBlock = 128;

// Each test rules out only the other side's exclusive mode, so Both passes the two of them.
bool ServesLocal() { return state.ioMode != IoMode::RemoteOnly; }
bool ServesRemote() { return state.ioMode != IoMode::LocalOnly; }

// Sends the sequence in AnsiScratch: as one block to the line, without waiting.
void RouteScratch() {
  if (ServesLocal()) DoorConsoleWrite(state.ansiScratch.View());
  if (ServesRemote()) FossilSendBlock(state.ansiScratch.chars, state.ansiScratch.length);
}

// One pass of DoorReadKey: the key taken, or 255 when no side had one.
std::uint8_t ReadKeyPass(bool& took) {
  // Tells a byte that was taken from an empty pass, since FossilReceiveChar can itself return 255.
  took = true;
  switch (state.ioMode) {
    case IoMode::Both:
      if (ConsoleKeyPressed()) return ConsoleReadKey();
      if (FossilCharWaiting()) return FossilReceiveChar();
      break;
    case IoMode::RemoteOnly:
      if (FossilCharWaiting()) return FossilReceiveChar();
      break;
    case IoMode::LocalOnly:
      if (ConsoleKeyPressed()) return ConsoleReadKey();
      break;
  }
  took = false;
  return kNoKey;
}

}  // namespace


void SetIoMode(IoMode mode) { state.ioMode = mode; }

void DoorWrite(Text text) {
  if (ServesLocal()) DoorConsoleWrite(text.View());
  if (ServesRemote()) {
    for (int i = 0; i < text.Length(); ++i) FossilSendChar(text[i]);
  }
}

void DoorWriteCallerText(Text text) {
  if (ServesLocal()) {
    Text shown;
    for (int i = 0; i < text.Length(); ++i) {
      // Unsigned, so that codes from 128 up count as printable even where char is signed.
      const auto byte = static_cast<std::uint8_t>(text[i]);
      if (byte >= 32) {
        shown.Append(static_cast<char>(byte));
        continue;
      }
      // Byte 7, for example, becomes the five bytes ESC [=7q.
      shown.Append(static_cast<char>(kEscape));
      shown.Append("[=");
      shown.Append(NumberToText(byte));
      shown.Append("q");
    }
    DoorConsoleWrite(shown.View());
  }
  if (ServesRemote()) {
    for (int i = 0; i < text.Length(); ++i) FossilSendChar(text[i]);
  }
}

void DoorWriteChar(char character) {
  Text text;
  text.Append(character);
  DoorWrite(text);
}

// Column 5, row 12 gives ESC [12;5H.
void DoorGotoXY(std::uint8_t column, std::uint8_t row) {
  // The row comes first in the sequence.
  state.ansiScratch.Assign("");
  state.ansiScratch.Append(static_cast<char>(kEscape));
  state.ansiScratch.Append("[");
  state.ansiScratch.Append(NumberToText(row));
  state.ansiScratch.Append(";");
  state.ansiScratch.Append(NumberToText(column));
  state.ansiScratch.Append("H");
  RouteScratch();
}

// Foreground 12 on background 0 starts ESC [0;1; and the two colour codes follow. On a lean line
// the filter can track a sequence that begins with 0; but one that begins with 5; makes it pass
// bytes through unfiltered until the next full cursor position.
void DoorSetColor(std::uint8_t foreground, std::uint8_t background) {
  const auto foregroundCode = static_cast<std::int16_t>(30 + AnsiColorNumber(foreground));
  const auto backgroundCode = static_cast<std::int16_t>(40 + AnsiColorNumber(background));
  state.ansiScratch.Assign("");
  state.ansiScratch.Append(static_cast<char>(kEscape));
  state.ansiScratch.Append("[");
  // A bright background blinks and keeps the other attributes: no reset then.
  state.ansiScratch.Append(background > 7 ? "5;" : "0;");
  state.ansiScratch.Append(foreground > 7 ? "1;" : "2;");
  state.ansiScratch.Append(NumberToText(foregroundCode));
  state.ansiScratch.Append(";");
  state.ansiScratch.Append(NumberToText(backgroundCode));
  state.ansiScratch.Append("m");
  RouteScratch();
}

void DoorClearEol() {
  state.ansiScratch.Assign("");
  state.ansiScratch.Append(static_cast<char>(kEscape));
  state.ansiScratch.Append("[K");
  RouteScratch();
}

void DoorClearRows(std::uint8_t first, std::uint8_t last) {
  if (first > last) return;
  // The counter is wider than the row type: with last at 255 it can reach 256 and end the loop,
  // where an 8-bit counter would wrap to 0.
  for (state.rowCounter = first; state.rowCounter <= last; ++state.rowCounter) {
    DoorGotoXY(1, static_cast<std::uint8_t>(state.rowCounter));
    DoorClearEol();
  }
}

void DoorShowAnsiFile(const Text& path) {
  DosFile file;
  CheckIo(DosOpen(path.View(), file));
  char block[kAnsiBlock];
  int got = 0;
  do {
    CheckIo(DosRead(file, block, kAnsiBlock, got));
    // Byte by byte, the end-of-file character and what follows it included.
    for (int i = 0; i < got; ++i) {
      if (ServesLocal()) DoorConsoleWrite(std::string_view(&block[i], 1));
      if (ServesRemote()) FossilSendScreenFileChar(static_cast<std::uint8_t>(block[i]));
    }
  } while (got > 0);
  CheckIo(DosClose(file));
}

bool DoorKeyAvailable() {
  switch (state.ioMode) {
    case IoMode::Both: return ConsoleKeyPressed() || FossilCharWaiting();
    case IoMode::RemoteOnly: return FossilCharWaiting();
    case IoMode::LocalOnly: return ConsoleKeyPressed();
  }
  return false;
}

std::uint8_t DoorReadKey() {
  for (;;) {
    bool took = false;
    const std::uint8_t key = ReadKeyPass(took);
    // A taken 255 restarts the idle time too, then the loop asks again without resting.
    if (took) IdleWatchKey();
    if (key != kNoKey) return key;
    // Rests in the platform after a pass that found nothing, instead of spinning hot.
    if (!took) IdleRest();
  }
}

void DoorDiscardKeysAndWait() {
  while (DoorKeyAvailable()) DoorReadKey();
  // Runs once the queue is empty, so a key typed ahead cannot end the wait.
  DoorReadKey();
}


void ResetDoorIo() { state = State{}; }
