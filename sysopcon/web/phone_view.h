#pragma once
// What a browser's list and chat views show, as JSON for the page: the doors as a list
// (node, caller, what the door does and since when, the whole page reason, whether it
// rings and who holds it), and a door's chat as lines of text, the sysop's apart from
// the caller's, only those changed since the browser last looked. Built from the same
// table and the same phase words as the overview. No state.

#include <cstdint>
#include <string>

struct Door;

// A JSON string of UTF-8 `text`, control characters escaped: for every JSON the page
// gets, the status too.
std::string PhoneJson(const std::string& text);
// The doors' list: an array of one object per door, in the table's order.
std::string PhoneDoorsJson(long long nowMs);
// The lines of `door`'s chat changed since revision `seen` of the chat of door
// `seenDoor` (all of them for another door), as an object; empty when nothing changed.
// `seen` and `seenDoor` become what was sent.
std::string PhoneChatJson(const Door& door, int& seenDoor, std::uint64_t& seen);
// A browser's own name for itself (what the page says it is) made fit for notes: at
// most 40 characters, printable ASCII and letters only; empty when nothing is left.
std::string PhoneFrontLabel(const std::string& text);
