#include "records/page_record.h"

#include "config/config_reader.h"
#include "records/record_line.h"

namespace {

bool Final(CallEvent event, const CallFacts& facts) {
  return (event == CallEvent::Outcome && !OpensChat(facts.outcome)) || event == CallEvent::ChatEnded;
}

// The file PAGELOG names; false when there is none.
bool RecordPath(Text& path) { return FindKeywordValue("PAGELOG", path) && !path.Empty(); }

void WriteRecord(const Text& path, const CallFacts& facts) {
  RecordLine line;
  AppendIsoTime(line, facts.begun);
  AppendAscii(line, "\t");
  AppendCp437(line, facts.node.View());
  AppendAscii(line, "\t");
  AppendCp437(line, facts.name.View());
  AppendAscii(line, "\t");
  AppendCp437(line, facts.handle.View());
  AppendAscii(line, "\t");
  AppendOutcome(line, facts);
  AppendAscii(line, "\t");
  if (facts.hadChat) AppendNumber(line, facts.chatSeconds);
  AppendAscii(line, "\t");
  AppendCp437(line, facts.reason.View());
  AppendAscii(line, "\n");
  // A record that cannot be written is left out, and said: the drop file and the
  // console still get the call, which matters more (chatdoor-check names the cause).
  AppendRecordLine("PAGELOG", path.View(), line, "this call is not recorded");
}

}  // namespace

bool PageRecordNeedsNames(CallEvent event, const CallFacts& facts) {
  Text path;
  return Final(event, facts) && RecordPath(path);
}

void PageRecordEvent(CallEvent event, const CallFacts& facts) {
  if (!Final(event, facts)) return;
  Text path;
  if (RecordPath(path)) WriteRecord(path, facts);
}
