// The optional keywords: found only where a line begins with them, whatever stands
// before that line or in other values; read along with the flow's lookups, so that
// asking for one reads no file and a file gone since keeps what was read.

#include <cctype>
#include <optional>
#include <string>

#include "config/config_reader.h"
#include "config_fixture.h"

namespace {

constexpr const char* kCfg = "/door/tovak.cfg";

class OptionalKeywordsTest : public ConfigTest {
 protected:
  // A flow's lookup of SOUND (the file's first line) in `content`, then the optional
  // `keyword` as the door asks for it.
  static std::optional<std::string> AfterALookup(const std::string& content, const char* keyword) {
    fake::PutFile(kCfg, "SOUND 1\r\n" + content);
    Text value;
    bool found = false;
    EXPECT_EQ(fake::RunFn([&] {
                SelectConfigFile("tovak.cfg");
                GetKeywordValue("SOUND");
                found = FindKeywordValue(keyword, value);
              }),
              -1);
    return found ? std::optional<std::string>(std::string(value.View())) : std::nullopt;
  }
};

TEST_F(OptionalKeywordsTest, FoundAtTheStartOfAnyLineAndNowhereElse) {
  struct Case {
    const char* name;
    std::string content;
    const char* keyword;
    std::optional<std::string> want;  // nullopt: not found
  };
  const std::string longLine = ";" + std::string(300, 'x') + "\r\n";
  const Case cases[] = {
      {"after a line whose keyword ends in its first letter", "SECWAIT 30\r\nTRANSCRIPT /tmp\r\n", "TRANSCRIPT",
       "/TMP"},
      {"last in the file, without a line end", "SECWAIT 30\r\nIDLEMIN 5", "IDLEMIN", "5"},
      {"inside a text value", "WFS2-S idlemin_1\r\n", "IDLEMIN", std::nullopt},
      {"inside a value, then on its own line", "WFS2-S idlemin_1\r\nIDLEMIN 7\r\n", "IDLEMIN", "7"},
      {"after the value on another keyword's line", "SECWAIT 30 IDLEMIN 5\r\n", "IDLEMIN", std::nullopt},
      {"inside a longer word", "OLD-REPAGEMIN 1\r\nREPAGEMINUTES 2\r\nREPAGEMIN 5\r\n", "REPAGEMIN", "5"},
      {"in a comment", ";IDLEMIN 5\r\n; IDLEMIN 6\r\n", "IDLEMIN", std::nullopt},
      {"after blanks and tabs", "  \tIDLEMIN 5\r\n", "IDLEMIN", "5"},
      {"in small letters, the value in capitals with blanks", "pagelog /tmp/a_b.log\r\n", "PAGELOG",
       "/TMP/A B.LOG"},
      {"asked for in small letters", "IDLEMIN 5\r\n", "idlemin", "5"},
      {"the first of two lines", "IDLEMIN 5\r\nIDLEMIN 6\r\n", "IDLEMIN", "5"},
      {"its line's end gives the empty value", "IDLEMIN\r\nX 1\r\n", "IDLEMIN", ""},
      {"a comment after it gives the empty value", "IDLEMIN ;5\r\nIDLEMIN;6\r\n", "IDLEMIN", ""},
      {"the value ends at a blank or a tab", "NEXTCHAT-X 29 ;x\r\nNEXTCHAT-Y 21\t;y\r\n", "NEXTCHAT-Y", "21"},
      {"lines ended by LF alone", "COM 1\nIDLEMIN 5\nBAUD 9600\n", "IDLEMIN", "5"},
      {"lines ended by CR alone", "COM 1\rIDLEMIN 5\rBAUD 9600\r", "IDLEMIN", "5"},
      {"behind a line longer than a block", longLine + longLine + "IDLEMIN 5\r\n", "IDLEMIN", "5"},
      {"behind the Ctrl-Z that ends the text", "COM 1\r\n\x1a\r\nIDLEMIN 5\r\n", "IDLEMIN", std::nullopt},
      {"missing", "COM 1\r\n", "IDLEMIN", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    EXPECT_EQ(AfterALookup(c.content, c.keyword), c.want);
    // The configuration checker's scan finds the same, at the keyword's first letter.
    Text value;
    long at = -2;
    bool found = false;
    ASSERT_EQ(fake::RunFn([&] { found = ScanConfigFile(kCfg, c.keyword, value, at); }), -1);
    EXPECT_EQ(found ? std::optional<std::string>(std::string(value.View())) : std::nullopt, c.want);
    if (found) {
      const std::string file = fake::FileBytes(kCfg);
      std::string upper = file.substr(static_cast<std::size_t>(at), std::string_view(c.keyword).size());
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      std::string keyword = c.keyword;
      for (char& ch : keyword) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(upper, keyword);
    } else {
      EXPECT_EQ(at, -1);
    }
  }
}

// The other keywords keep their scan: an optional keyword's line captures one whose
// letters it holds, as any line would.
TEST_F(OptionalKeywordsTest, TheOtherKeywordsKeepTheirScan) {
  fake::PutFile(kCfg, "PAGELOG /tmp/common.log\r\nCOM 1\r\n");
  Text value;
  ASSERT_EQ(fake::RunFn([&] {
              SelectConfigFile("tovak.cfg");
              value = GetKeywordValue("COM");
            }),
            -1);
  EXPECT_EQ(value.View(), "MON.LOG");
}

// Asking for an optional keyword reads nothing: it comes from the flow's last lookup,
// which read the whole file. A file gone since, or a read past the lookup's value that
// fails, leaves what the last whole reading found.
TEST_F(OptionalKeywordsTest, ReadAlongWithTheFlowsLookupsOnly) {
  const std::string filler = ";" + std::string(300, 'x') + "\r\n";
  fake::PutFile(kCfg, "SOUND 1\r\n" + filler + "IDLEMIN 5\r\n");
  Text value;
  int calls = 0;
  ASSERT_EQ(fake::RunFn([&] {
              SelectConfigFile("tovak.cfg");
              // Before any lookup nothing has been read.
              EXPECT_FALSE(FindKeywordValue("IDLEMIN", value));
              GetKeywordValue("SOUND");
              fake::RemoveFile(kCfg);
              calls = fake::FileCallCount();
              EXPECT_TRUE(FindKeywordValue("IDLEMIN", value));
              calls = fake::FileCallCount() - calls;
              // Another keyword looked up ahead of the flow finds nothing then, and the
              // door goes on.
              Text ahead;
              EXPECT_FALSE(FindKeywordValue("SOUND", ahead));
            }),
            -1);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(value.View(), "5");

  // The lookup's value lies in the first block; the read of the third fails.
  SetUp();
  fake::PutFile(kCfg, "SOUND 1\r\n" + filler + "IDLEMIN 5\r\n");
  ASSERT_EQ(fake::RunFn([&] {
              SelectConfigFile("tovak.cfg");
              GetKeywordValue("SOUND");
              fake::PutFile(kCfg, "SOUND 2\r\n" + filler + "IDLEMIN 6\r\n");
              fake::FailFileCall(5, kDosAccessDenied);  // open, device test, 3 reads
              EXPECT_EQ(GetKeywordValue("SOUND").View(), "2");
              EXPECT_TRUE(FindKeywordValue("IDLEMIN", value));
            }),
            -1);
  EXPECT_EQ(value.View(), "5");
  EXPECT_EQ(fake::LocalBytes(), "");
}

}  // namespace
