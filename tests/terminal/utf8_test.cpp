// The one UTF-8 reader into code page 437: characters the door can take become their
// byte, a glyph of a control code never becomes that control, broken forms give none;
// and the same rule telling a text saved as UTF-8 from code page 437.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "terminal/cp437.h"
#include "terminal/utf8.h"

namespace {

// The reader's answers for `bytes`, one per byte.
std::vector<int> Read(const std::string& bytes) {
  Utf8Reader reader;
  std::vector<int> answers;
  for (char c : bytes) answers.push_back(Utf8ToCp437(reader, static_cast<std::uint8_t>(c)));
  return answers;
}

TEST(Utf8, ReadsCharactersIntoCodePage437) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<int> want;
  };
  const Case cases[] = {
      {"ASCII and typed controls", "a\x1b\r", {'a', 27, 13}},
      {"two bytes", "\u00e4", {kUtf8More, 0x84}},
      {"three bytes", "\u2591", {kUtf8More, kUtf8More, 0xb0}},
      {"no byte in the table", "\U0001F600", {kUtf8More, kUtf8More, kUtf8More, kUtf8None}},
      {"overlong", "\xe0\x80\x9b", {kUtf8More, kUtf8More, kUtf8None}},
      {"surrogate", "\xed\xa0\x80", {kUtf8More, kUtf8More, kUtf8None}},
      {"beyond Unicode", "\xf4\x90\x80\x80", {kUtf8More, kUtf8More, kUtf8More, kUtf8None}},
      {"stray continuation", "\x80", {kUtf8None}},
      {"invalid lead", "\xc0\xff", {kUtf8None, kUtf8None}},
      {"cut short", "\xe2\x96" "a", {kUtf8More, kUtf8More, kUtf8Cut}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.input), c.want);
  }
  Utf8Reader reader;
  EXPECT_EQ(Utf8ToCp437(reader, 0xc3), kUtf8More);
  EXPECT_TRUE(Utf8Pending(reader));
  EXPECT_EQ(Utf8ToCp437(reader, 'a'), kUtf8Cut);
  EXPECT_FALSE(Utf8Pending(reader));
  EXPECT_EQ(Utf8ToCp437(reader, 'a'), 'a') << "the byte that cut it counts anew";
}

TEST(Utf8, NoGlyphActsAsAControlCode) {
  for (int byte = 1; byte < 128; ++byte) {
    if (byte >= 32 && byte < 127) continue;
    SCOPED_TRACE(byte);
    char encoded[4];
    const int n = EncodeUtf8(Cp437ToUnicode(static_cast<std::uint8_t>(byte)), encoded);
    const std::vector<int> answers = Read(std::string(encoded, static_cast<std::size_t>(n)));
    ASSERT_GT(n, 1);
    EXPECT_EQ(answers.back(), kUtf8None);
  }
}

TEST(Utf8, TellsATextSavedAsUtf8FromCodePage437) {
  struct Case {
    const char* name;
    std::string text;
    int firstLength;        // Utf8SequenceLength at the text's first byte
    std::size_t start;      // Utf8TextStart
  };
  constexpr std::size_t kNone = std::string_view::npos;
  const Case cases[] = {
      {"ASCII only", "abc", 0, kNone},
      {"two bytes", "\u00e4 x", 2, 0},
      {"three bytes after ASCII", "ab\u2591", 0, 2},
      {"four bytes", "\U0001F600", 4, 0},
      {"code page 437 art", "\xb0\xb1\xdb", 0, kNone},
      {"overlong", "\xe0\x80\x9b", 0, kNone},
      {"surrogate", "\xed\xa0\x80", 0, kNone},
      {"cut at the end", "\u00e4\xe2\x96", 2, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8SequenceLength(c.text.data(), c.text.size()), c.firstLength);
    EXPECT_EQ(Utf8TextStart(c.text), c.start);
  }
}

}  // namespace
