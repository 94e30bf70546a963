#include "records/page_record.h"

#include "config/config_reader.h"
#include "board_files/exit_info.h"
#include "records/record_line.h"
#include "platform/platform.h"

namespace {

bool ChatOutcome(CallOutcome outcome) {
  return outcome == CallOutcome::Answered || outcome == CallOutcome::DirectChat;
}

void WriteRecord(const Text& path) {
  Text name;
  Text handle;
  ReadCallerFullNames(name, handle);

  RecordLine line;
  AppendIsoTime(line, CallBegun());
  AppendAscii(line, "\t");
  AppendCp437(line, GetEnvVar("DOOR_NODE").View());
  AppendAscii(line, "\t");
  AppendCp437(line, name.View());
  AppendAscii(line, "\t");
  AppendCp437(line, handle.View());
  AppendAscii(line, "\t");
  AppendAscii(line, OutcomeName(CallOutcomeOf()));
  AppendAscii(line, "\t");
  if (CallHadChat()) AppendNumber(line, ChatSeconds());
  AppendAscii(line, "\t");
  AppendCp437(line, CallReason().View());
  AppendAscii(line, "\n");
  // A record that cannot be written is left out: the drop file and the console still
  // get the call, which matters more (chatdoor-check names the cause).
  AppendRecordLine(path.View(), line);
}

}  // namespace

const char* OutcomeName(CallOutcome outcome) {
  switch (outcome) {
    case CallOutcome::Answered: return "answered";
    case CallOutcome::Declined: return "declined";
    case CallOutcome::TimedOut: return "timed-out";
    case CallOutcome::CallerKey: return "caller-key";
    case CallOutcome::CallerLeft: return "caller-left";
    case CallOutcome::ReasonTooShort: return "reason-too-short";
    case CallOutcome::ReasonEntryLeft: return "reason-entry-left";
    case CallOutcome::NoChatTime: return "no-chat-time";
    case CallOutcome::DirectChat: return "direct-chat";
    case CallOutcome::Idle: return "idle";
  }
  return "caller-left";
}

void PageRecordEvent(CallEvent event) {
  const bool final = (event == CallEvent::Outcome && !ChatOutcome(CallOutcomeOf())) || event == CallEvent::ChatEnded;
  if (!final) return;
  Text path;
  if (FindKeywordValue("PAGELOG", path) && !path.Empty()) WriteRecord(path);
}
