#include "records/console_record.h"

#include "config/config_reader.h"
#include "doorio/number_text.h"
#include "platform/platform.h"

bool ConsoleRecordNeedsNames(CallEvent event) { return event == CallEvent::CallBegun && ConsoleReportsWanted(); }

void ConsoleRecordEvent(CallEvent event, const CallFacts& facts) {
  if (!ConsoleReportsWanted()) return;
  switch (event) {
    case CallEvent::CallBegun:
      // The whole names, as the page record has them: the chat screen's are cut at 20.
      ConsoleReport("call", facts.name.View(), facts.handle.View());
      break;
    case CallEvent::PageBegun: {
      // A lookup that never ends the door: the wait reads SECWAIT itself, and says so.
      Text seconds;
      if (FindKeywordValue("SECWAIT", seconds)) seconds = LongToText(TextToNumber(seconds));
      // A repeated page within REPAGEMIN: the console shows it without the bell.
      ConsoleReport(facts.repeat ? "repeat" : "page", facts.reason.View(), seconds.View());
      break;
    }
    case CallEvent::WaitBegun: ConsoleReport("wait"); break;
    case CallEvent::Outcome: {
      const bool numbered = facts.outcome == CallOutcome::RunTimeError || facts.outcome == CallOutcome::Signal;
      ConsoleReport(OutcomeName(facts.outcome), numbered ? LongToText(facts.outcomeNumber).View() : "");
      break;
    }
    case CallEvent::ChatEnded:
      // A chat that a signal or a run-time error ended is told as the page record tells it.
      if (facts.outcome == CallOutcome::Signal || facts.outcome == CallOutcome::RunTimeError) {
        ConsoleReport(OutcomeName(facts.outcome), LongToText(facts.outcomeNumber).View());
      } else {
        ConsoleReport("chat-ended");
      }
      break;
    case CallEvent::ChatRequested: break;
  }
}
