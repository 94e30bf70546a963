/*
 * Drives the plain console by sending text, colours and cursor moves as ANSI sequences to
 * ConsoleWrite, and turns short record transfers into DOS error codes. One shared state keeps the
 * chosen colours and whether routed output has written since they were sent. CrtColorsOvertaken
 * sets that mark, and CrtOwnColors resends the colours only while it stands.
 */
#include "platform/runtime.h"

#include <cstdio>

namespace {

struct State {
  int textColor = 7;
  int textBackground = 0;
  bool overtaken = false;  // routed output wrote since the colours were last sent
};
State state;

// PC colour number 0-7 to the ANSI colour number: the PC counts blue before red.
constexpr int kAnsiColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void WriteLocal(std::string_view bytes) {
  // The plain console has no I/O test of its own: nothing could report it.
  ConsoleWrite(bytes.data(), static_cast<int>(bytes.size()));
}

void SendColors() {
  state.overtaken = false;
  char sequence[32];
  const int fg = state.textColor;
  // The leading 0 clears brightness and blink left by an earlier colour. Colour 12 on background 1
  // gives "0;1;31;44".
  int n = std::snprintf(sequence, sizeof sequence, "\x1b[0;%s%s3%d;4%dm", (fg & 8) ? "1;" : "",
                        (fg & 16) ? "5;" : "", AnsiColorNumber(fg), AnsiColorNumber(state.textBackground));
  WriteLocal(std::string_view(sequence, static_cast<size_t>(n)));
}

}  // namespace

void ResetPlainConsole() { state = State{}; }

void CrtColorsOvertaken() { state.overtaken = true; }

void CrtOwnColors() {
  if (state.overtaken) SendColors();
}

int AnsiColorNumber(int pcColor) { return kAnsiColor[pcColor & 7]; }

void ClrScr() {
  SendColors();
  WriteLocal("\x1b[2J\x1b[1;1H");
}

void TextColor(int color) {
  state.textColor = color & 31;
  SendColors();
}

void TextBackground(int color) {
  state.textBackground = color & 7;
  SendColors();
}

// Column comes first here, but the ANSI sequence takes the row first; both count from 1.
void GotoXY(int column, int row) {
  char sequence[24];
  int n = std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row, column);
  WriteLocal(std::string_view(sequence, static_cast<size_t>(n)));
}

// Leaves the overtaken mark unchecked, so after routed output CrtOwnColors has to run first.
void CrtWrite(std::string_view text) { WriteLocal(text); }

void CrtWriteLn(std::string_view text) {
  WriteLocal(text);
  WriteLocal("\r\n");
}


// A read that succeeds but comes up short, such as 100 of 336 bytes, gives kDosReadPastEnd.
int DosReadRecord(DosFile file, void* buffer, int size) {
  int got = 0;
  int error = DosRead(file, buffer, size, got);
  if (error != kDosOk) return error;
  return got < size ? kDosReadPastEnd : kDosOk;
}

int DosWriteRecord(DosFile file, const void* buffer, int size) {
  int written = 0;
  int error = DosWrite(file, buffer, size, written);
  if (error != kDosOk) return error;
  return written < size ? kDosDiskWrite : kDosOk;
}

void RunTimeError(int code) {
  char line[40];
  int n = std::snprintf(line, sizeof line, "Runtime error %d", code);
  // Must precede the message, or it could appear in the routed output's colours.
  CrtOwnColors();
  CrtWriteLn(std::string_view(line, static_cast<size_t>(n)));
  EndProgram(code, EndCause::RunTimeError);
}
