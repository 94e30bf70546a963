#pragma once
// DOS's rule for names, written once for the real platform, the fake disk and sysopcon:
// a name stands for an entry of the same name or one that differs only in the case of
// a-z. Of several such entries in a directory the one of the exact name is taken, else
// the first in byte order. Pure functions, no state.

#include <string>
#include <string_view>

// True when `entry` and `name` differ at most in the case of a-z.
inline bool DosNameMatches(std::string_view entry, std::string_view name) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
  if (entry.size() != name.size()) return false;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    if (lower(entry[i]) != lower(name[i])) return false;
  }
  return true;
}

// One step of the choice among a directory's entries, in any order: `chosen` (empty
// before the first step) becomes `entry` when `entry` is the better match for `name`.
inline void DosNameChoose(std::string_view entry, std::string_view name, std::string& chosen) {
  if (chosen == name || !DosNameMatches(entry, name)) return;
  if (entry == name || chosen.empty() || entry < chosen) chosen.assign(entry);
}
