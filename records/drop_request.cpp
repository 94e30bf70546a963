/*
 * Leaves an unanswered caller's reason and chat wish in the drop file.
 */
#include "records/drop_request.h"

#include "board_files/exit_info.h"

void DropRequestEvent(CallEvent event, const CallFacts& facts) {
  if (event != CallEvent::ChatRequested) return;
  StorePageReason(facts.reason);
  SetWantChat(true);
}
