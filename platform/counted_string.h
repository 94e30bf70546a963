#pragma once
// The door's one text type: a length byte followed by up to Max characters.
// Storing a longer text cuts it at Max; appending to a full text drops the character.
// Plain value, no heap: copies are cheap and the door never allocates.

#include <cstdint>
#include <string_view>

// A Pascal string of at most `Max` characters: a length byte and the characters,
// kept in place, never on the heap.
template <int Max>
struct CountedString {
  static_assert(Max >= 1 && Max <= 255, "a length byte counts up to 255");

  std::uint8_t length = 0;
  char chars[Max] = {};

  constexpr CountedString() = default;
  // Implicit on purpose: a literal or another text can stand wherever a text is taken.
  constexpr CountedString(std::string_view text) { Assign(text); }
  constexpr CountedString(const char* text) { Assign(std::string_view(text)); }
  template <int M>
  constexpr CountedString(const CountedString<M>& other) { Assign(other.View()); }

  constexpr void Assign(std::string_view text) {
    length = 0;
    Append(text);
  }
  constexpr void Append(char c) {
    if (length < Max) chars[length++] = c;
  }
  constexpr void Append(std::string_view text) {
    for (char c : text) Append(c);
  }
  template <int M>
  constexpr void Append(const CountedString<M>& other) { Append(other.View()); }
  // Drops the last character; nothing when empty.
  constexpr void RemoveLast() {
    if (length > 0) --length;
  }

  constexpr int Length() const { return length; }
  constexpr bool Empty() const { return length == 0; }
  static constexpr int Capacity() { return Max; }
  // 0-based byte access, as an unsigned code page 437 value.
  constexpr std::uint8_t operator[](int i) const { return static_cast<std::uint8_t>(chars[i]); }
  constexpr std::string_view View() const { return std::string_view(chars, length); }

  template <int M>
  constexpr bool operator==(const CountedString<M>& other) const { return View() == other.View(); }
  constexpr bool operator==(std::string_view other) const { return View() == other; }
};

// The door's text: a string of up to 255 characters.
using Text = CountedString<255>;

// A text followed by another, cut at 255 like every concatenation of the door.
template <int A, int B>
constexpr Text operator+(const CountedString<A>& left, const CountedString<B>& right) {
  Text result = left;
  result.Append(right.View());
  return result;
}
template <int A>
constexpr Text operator+(const CountedString<A>& left, std::string_view right) {
  Text result = left;
  result.Append(right);
  return result;
}
template <int A>
constexpr Text operator+(std::string_view left, const CountedString<A>& right) {
  Text result = left;
  result.Append(right.View());
  return result;
}
