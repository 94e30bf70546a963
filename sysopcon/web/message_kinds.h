#pragma once
// The kinds of the web front's WebSocket messages, named once for the server and the
// page: a message is its kind's letter and its text. The build makes the page's
// /kinds.js from this file (kinds_js.cmake): each `kName = 'X'` becomes WebKind.Name
// and each `kNameCommand[] = "word"` becomes WebCommand.Name. No state.

namespace web_kind {
// From the console to the page.
constexpr char kScreen = 'T';  // terminal bytes in UTF-8, for xterm.js
constexpr char kStatus = 'S';  // the status as JSON: the view, who holds the door, away
constexpr char kRing = 'R';    // a page or the door's bell: the page rings
constexpr char kDoors = 'D';   // the doors as a list, JSON, for the phone's list
constexpr char kChat = 'L';    // the shown door's chat lines changed, JSON, for the phone's chat
// From the page to the console.
constexpr char kKeys = 'K';     // keys as a terminal sends them, in UTF-8
constexpr char kCommand = 'C';  // one of the commands below, a blank and its argument
}  // namespace web_kind

namespace web_command {
constexpr char kTakeCommand[] = "take";    // hold the door shown or the chosen one
constexpr char kWatchCommand[] = "watch";  // watch the chosen door
constexpr char kBackCommand[] = "back";    // back to the overview
constexpr char kAwayCommand[] = "away";    // away on or off
constexpr char kRowCommand[] = "row";      // choose the door on that screen row (1-25)
constexpr char kOpenCommand[] = "open";    // watch the door of the alert link
constexpr char kShowCommand[] = "show";    // watch the door of that serial (a row of the list)
constexpr char kAnswerCommand[] = "answer";  // hold the door of that serial and answer its page
constexpr char kNameCommand[] = "name";    // what the page is (its browser), for the console's notes
}  // namespace web_command
