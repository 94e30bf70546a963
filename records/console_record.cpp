#include "records/console_record.h"

#include "config/config_reader.h"
#include "board_files/exit_info.h"
#include "records/page_record.h"
#include "doorio/number_text.h"
#include "platform/platform.h"

void ConsoleRecordEvent(CallEvent event) {
  if (!ConsoleReportsWanted()) return;
  switch (event) {
    case CallEvent::CallBegun: {
      // The whole names, as the page record has them: the chat screen's are cut at 20.
      Text name;
      Text handle;
      ReadCallerFullNames(name, handle);
      ConsoleReport("call", name.View(), handle.View());
      break;
    }
    case CallEvent::PageBegun: {
      // A lookup that never ends the door: the wait reads SECWAIT itself, and says so.
      Text seconds;
      if (FindKeywordValue("SECWAIT", seconds)) seconds = LongToText(TextToNumber(seconds));
      ConsoleReport("page", CallReason().View(), seconds.View());
      break;
    }
    case CallEvent::WaitBegun: ConsoleReport("wait"); break;
    case CallEvent::Outcome: ConsoleReport(OutcomeName(CallOutcomeOf())); break;
    case CallEvent::ChatEnded: ConsoleReport("chat-ended"); break;
  }
}
