/*
 * Turns chat events and typed keys into lines appended to one file, with the path in the shared
 * state as the switch: while it is empty, nothing is stored or written. An Outcome event that
 * opens a chat sets the path and writes the header. Keys then gather in one buffer for each side
 * until a line end or ChatEnded writes them out.
 */
#include "records/transcript.h"

#include "config/config_reader.h"
#include "records/record_line.h"
#include "doorio/number_text.h"
#include "platform/platform.h"

namespace {

constexpr int kNodeNameMax = 8;

// While `path` is empty both lines are empty too, because characters are stored only with a path
// set and each reset clears all three.
struct State {
  Text path;
  Text lines[2];  // the unfinished line of the sysop, of the caller
};
State state;

Text& LineOf(ChatSide side) { return state.lines[side == ChatSide::Sysop ? 0 : 1]; }

// One line into the transcript. A transcript that cannot be written ends there and the
// chat goes on: the chat matters more than its copy (chatdoor-check names the cause).
void Append(const RecordLine& line) {
  if (!AppendRecordLine("TRANSCRIPT", state.path.View(), line, "the chat goes on without its transcript")) {
    // This empties the other side's line as well, so the loop at ChatEnded has nothing more to
    // write after a failure.
    state = State{};
  }
}

// DOOR_NODE's letters and digits: a part of a file name, never a path.
Text NodeName(const Text& node) {
  Text name;
  for (int i = 0; i < node.Length() && name.Length() < kNodeNameMax; ++i) {
    const char c = static_cast<char>(node[i]);
    // Other characters are skipped and do not count towards the limit: "a/b-12" gives "ab12".
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) name.Append(c);
  }
  return name;
}

// DIRECTORY/YYYYMMDD-HHMMSS[-NODE].txt
Text FileName(const Text& directory, const DosClock& clock, const Text& node) {
  Text path = directory;
  // Reads the last character, so `directory` must not be empty; TranscriptDirectory refuses an
  // empty one.
  if (path[path.Length() - 1] != kPathSeparator) path.Append(kPathSeparator);
  path.Append(TwoDigitText(clock.date.year / 100) + TwoDigitText(clock.date.year) + TwoDigitText(clock.date.month) +
              TwoDigitText(clock.date.day) + "-" + TwoDigitText(clock.time.hour) + TwoDigitText(clock.time.minute) +
              TwoDigitText(clock.time.second));
  const Text name = NodeName(node);
  if (!name.Empty()) path.Append("-" + name);
  path.Append(".txt");
  return path;
}

void WriteHeader(const CallFacts& facts) {
  RecordLine line;
  AppendAscii(line, "# chat of ");
  AppendIsoTime(line, facts.chatBegun);
  if (!facts.node.Empty()) {
    AppendAscii(line, ", node ");
    AppendCp437(line, facts.node.View());
  }
  AppendAscii(line, ", caller ");
  AppendCp437(line, facts.name.View());
  AppendAscii(line, " (");
  AppendCp437(line, facts.handle.View());
  AppendAscii(line, ")\n");
  Append(line);
}

// "HH:MM:SS<tab>sysop|caller<tab>text" and a line feed.
void WriteLine(ChatSide side) {
  const DosTime now = GetClock().time;
  RecordLine line;
  AppendNumber(line, now.hour, 2);
  AppendAscii(line, ":");
  AppendNumber(line, now.minute, 2);
  AppendAscii(line, ":");
  AppendNumber(line, now.second, 2);
  // The tabs between the fields go through AppendAscii, since AppendCp437 would turn them into
  // glyphs, as it does with a typed tab.
  AppendAscii(line, side == ChatSide::Sysop ? "\tsysop\t" : "\tcaller\t");
  AppendCp437(line, LineOf(side).View());
  AppendAscii(line, "\n");
  Append(line);
}

// The directory TRANSCRIPT names; false when there is none.
bool TranscriptDirectory(Text& directory) { return FindKeywordValue("TRANSCRIPT", directory) && !directory.Empty(); }

void BeginTranscript(const CallFacts& facts) {
  // Reset before the directory is looked up, so that a chat without TRANSCRIPT cannot go on
  // writing to an earlier file.
  state = State{};
  Text directory;
  if (!TranscriptDirectory(directory)) return;
  state.path = FileName(directory, facts.chatBegun, facts.node);
  WriteHeader(facts);
}

}  // namespace

void ResetTranscript() { state = State{}; }

bool TranscriptNeedsNames(CallEvent event, const CallFacts& facts) {
  Text directory;
  return event == CallEvent::Outcome && OpensChat(facts.outcome) && TranscriptDirectory(directory);
}

void TranscriptEvent(CallEvent event, const CallFacts& facts) {
  if (event == CallEvent::Outcome && OpensChat(facts.outcome)) BeginTranscript(facts);
  if (event == CallEvent::ChatEnded && !state.path.Empty()) {
    for (ChatSide side : {ChatSide::Sysop, ChatSide::Caller}) {
      // An empty line is left out here, whereas TranscriptLineEnd writes one for a bare Enter.
      if (!LineOf(side).Empty()) WriteLine(side);
    }
    state = State{};
  }
}

void TranscriptCharacter(ChatSide side, char character) {
  if (!state.path.Empty()) LineOf(side).Append(character);
}

void TranscriptBackspace(ChatSide side) { LineOf(side).RemoveLast(); }

void TranscriptLineEnd(ChatSide side) {
  if (state.path.Empty()) return;
  WriteLine(side);
  LineOf(side).Assign({});
}
