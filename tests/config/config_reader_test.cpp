// The keyword reader: file selection, the keyword scan with all its quirks, its stops
// and run-time errors, and the number conversion.

#include <cstdint>
#include <optional>
#include <string>

#include "config/config_reader.h"
#include "board_files/file_exists.h"
#include "config_fixture.h"

namespace {

// SelectConfigFile("tovak.cfg") arrives at this path because the fake program sits in /door by
// default; a test that calls SetParams has to put its file elsewhere.
constexpr const char* kCfg = "/door/tovak.cfg";

// Steps that may end the program go through fake::RunFn, which gives the exit code, or -1 when the
// function simply returned. UseConfig has to come before Lookup, since a lookup reads the selected
// file.
class ConfigReaderTest : public ConfigTest {
 protected:
  // Selects a configuration file holding `content`.
  void UseConfig(const std::string& content) {
    fake::PutFile(kCfg, content);
    // A failed ASSERT leaves only this helper, so the calling test still runs on.
    ASSERT_EQ(fake::RunFn([] { SelectConfigFile("tovak.cfg"); }), -1);
  }
  // The value of `keyword`, or nothing when the lookup ended the program with exit 0.
  std::optional<std::string> Lookup(const char* keyword) {
    // Declared outside the lambda so that the value outlasts the run.
    Text value;
    const int code = fake::RunFn([&] { value = GetKeywordValue(keyword); });
    // A missing keyword ends the program with code 0. Returning nullopt keeps that apart from a
    // keyword found with an empty value.
    if (code == 0) return std::nullopt;
    // EXPECT rather than ASSERT, because the fatal form needs a function returning void. A
    // run-time error code is recorded here and the value is still returned.
    EXPECT_EQ(code, -1);
    return std::string(value.View());
  }
};

struct ScanCase {
  const char* name;
  std::string content;
  const char* keyword;
  std::optional<std::string> want;  // nullopt: not found
};

TEST_F(ConfigReaderTest, KeywordScan) {
  // Longer than the 255 characters a value keeps: 300 small letters go in and 255 capitals must
  // come out.
  const std::string longValue(300, 'a');
  // The scan matches letters, not words: in "MLAENGE 5" LAENGE matches from the second letter, so
  // the answer is 5 and the later 40 is never reached. In "SOUN SOUND 7" the blank breaks the
  // first candidate and the S behind it is passed over, so nothing is found.
  const ScanCase cases[] = {
      {"one-digit value", "SOUND 1\r\n", "SOUND", "1"},
      {"value ends at a blank", "SOUND 440 ;beep\r\n", "SOUND", "440"},
      {"underscore becomes a blank, a-z upper-cased", "SYSNAME Hans_Meier\r\n", "SYSNAME", "HANS MEIER"},
      {"keyword in lower case in the file", "sound 440\r\n", "SOUND", "440"},
      {"keyword asked in lower case", "SOUND 440\r\n", "sound", "440"},
      {"longer keyword first hides the shorter", "SYSNAME-X 10\r\nSYSNAME Otto\r\n", "SYSNAME", "-X"},
      {"shorter keyword first", "SYSNAME Otto\r\nSYSNAME-X 10\r\n", "SYSNAME", "OTTO"},
      {"longer keyword after the shorter", "SYSNAME Otto\r\nSYSNAME-X 10\r\n", "SYSNAME-X", "10"},
      {"keyword inside a longer one", "MLAENGE 5\r\nLAENGE 40\r\n", "LAENGE", "5"},
      {"keyword inside a value", "WFS-S BIG_SOUND_NOW\r\nSOUND 440\r\n", "SOUND", " NOW"},
      {"first of two wins", "SOUND 1\r\nSOUND 2\r\n", "SOUND", "1"},
      {"comment line passed", ";SOUND 100\r\nSOUND 440\r\n", "SOUND", "440"},
      {"semicolon in a value starts a comment", "SYSNAME A;SOUND 5\r\nSOUND 9\r\n", "SOUND", "9"},
      {"comment right after the blanks gives empty", "SOUND ;440\r\n", "SOUND", ""},
      // A comment stops before the last character of the file, which becomes the value.
      {"comment to the end of the file", "SOUND ;ab", "SOUND", "B"},
      {"lone semicolon at the end of the file gives empty", "SOUND ;", "SOUND", ""},
      {"comment ended by a ctrl-z", "SOUND ;ab\x1a\r\n", "SOUND", "B"},
      {"comment last in the file", "BAUD 1\r\n;SOUND 5", "SOUND", std::nullopt},
      {"keyword at its line end gives empty", "SOUND\r\nBAUD 9600\r\n", "SOUND", ""},
      {"tab is no separator", "SOUND\t440\r\n", "SOUND", "\t440"},
      {"blank lines and leading blanks", "\r\n\r\n   SOUND   12\r\n", "SOUND", "12"},
      {"value up to the end of a file without line end", "SOUND 12", "SOUND", "12"},
      {"one-character value at the end of the file", "SOUND 1", "SOUND", "1"},
      {"ctrl-z ends a value", "SOUND 44\x1a\r\n", "SOUND", "44"},
      {"umlauts keep their case", "ML-TEXT gr\x81n_\x84\r\n", "ML-TEXT", "GR\x81N \x84"},
      {"last character before a line end never starts a keyword", "AX\r\nX 5\r\n", "X", "5"},
      {"character after a failed candidate not looked at again", "SOUN SOUND 7\r\nBAUD 1\r\n", "SOUND",
       std::nullopt},
      {"ctrl-z after a failed candidate ends the scan", "SOUNXY\x1aSOUND 5\r\n", "SOUND", std::nullopt},
      {"ctrl-z inside a line does not end the scan", "AB\x1aSOUND 5\r\n", "SOUND", "5"},
      {"keyword last in the file", "BAUD 9600\r\nSOUND", "SOUND", std::nullopt},
      {"keyword followed by one character", "BAUD 9600\r\nSOUND\r", "SOUND", std::nullopt},
      {"keyword followed by a blank and a ctrl-z", "SOUND \x1a", "SOUND", std::nullopt},
      {"keyword missing", "BAUD 9600\r\n", "SOUND", std::nullopt},
      {"empty file", "", "SOUND", std::nullopt},
      {"value cut at 255", "SYSNAME " + longValue + "\r\nSOUND 3\r\n", "SYSNAME", std::string(255, 'A')},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Googletest calls SetUp once per test, not per row; without this call the files and module
    // state of the row before would carry over.
    SetUp();
    UseConfig(c.content);
    EXPECT_EQ(Lookup(c.keyword), c.want);
    // The optional lookup is the same scan, and a keyword it misses never ends the door.
    Text value;
    bool found = false;
    ASSERT_EQ(fake::RunFn([&] { found = FindKeywordValue(c.keyword, value); }), -1);
    // Folding the flag and the text into one optional makes "SOUND ;440" (found, empty) differ
    // from a missing keyword, which an empty text alone would not.
    EXPECT_EQ(found ? std::optional<std::string>(std::string(value.View())) : std::nullopt, c.want);
  }
}

// Where the scan found a keyword, for the configuration checker: the offset of its
// first letter, also when the letters stand inside another keyword or a value.
TEST_F(ConfigReaderTest, ScanTellsWhereItFoundTheKeyword) {
  struct Case {
    const char* name;
    std::string content;
    const char* keyword;
    long at;
  };
  // Offsets count from 0 and include line ends: two blank lines take 4 bytes and three blanks
  // follow, giving 7. In the long row 1 semicolon, 200 letters and 2 line-end bytes put SOUND at
  // 203.
  const Case cases[] = {
      {"first in the file", "SOUND 1\r\n", "SOUND", 0},
      {"after blank lines and blanks", "\r\n\r\n   SOUND   12\r\n", "SOUND", 7},
      {"inside a longer keyword", "MLAENGE 5\r\nLAENGE 40\r\n", "LAENGE", 1},
      {"inside a value", "WFS-S BIG_SOUND_NOW\r\nSOUND 440\r\n", "SOUND", 10},
      {"past a block of 128 bytes", ";" + std::string(200, 'x') + "\r\nSOUND 4\r\n", "SOUND", 203},
      {"not found", "SOUN SOUND 7\r\nBAUD 1\r\n", "SOUND", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // No selection is needed here, because ScanConfigFile is given the path itself.
    fake::PutFile(kCfg, c.content);
    Text value;
    // Neither an offset nor the -1 for not found, so a scan that left it unset would fail in every
    // row.
    long at = -2;
    ASSERT_EQ(fake::RunFn([&] { ScanConfigFile(kCfg, c.keyword, value, at); }), -1);
    EXPECT_EQ(at, c.at);
  }
}

// The 128-byte blocks must not show: a keyword, a value and the peek at the byte
// after a character may each straddle a block's end.
TEST_F(ConfigReaderTest, BlockBoundariesDoNotShow) {
  // SOUND starts at filler + 6 and its value at filler + 12. Fillers 118 to 121 therefore cut the
  // keyword at byte 128, and 113 to 115 cut the value.
  for (int filler = 100; filler < 140; ++filler) {
    SCOPED_TRACE(filler);
    SetUp();
    UseConfig(";" + std::string(static_cast<size_t>(filler), 'x') + "\r\nX\r\nSOUND 4321\r\n");
    EXPECT_EQ(Lookup("SOUND"), "4321");
    // X stands right before a line end, so it must not count as a keyword. With filler 124 it is
    // byte 127, and the byte to peek at lies in the next block.
    EXPECT_EQ(Lookup("X"), std::nullopt);
  }
}

TEST_F(ConfigReaderTest, MissingKeywordStopsWithItsMessage) {
  UseConfig("SOUND 440\r\n");
  EXPECT_EQ(Lookup("SOUND"), "440");
  EXPECT_EQ(Lookup("ml-text"), std::nullopt);
  // The keyword is reported in capitals though asked for in small letters. Comparing the whole
  // output also shows that the successful lookup before it printed nothing.
  EXPECT_EQ(fake::LocalBytes(), " * konnte Keyword ML-TEXT nicht in der CFG finden");
}

TEST_F(ConfigReaderTest, EachLookupReadsTheFileAnew) {
  UseConfig("SOUND 440\r\n");
  EXPECT_EQ(Lookup("SOUND"), "440");
  // The file is replaced without selecting it again: the path stays chosen, but no content may be
  // kept between lookups.
  fake::PutFile(kCfg, "SOUND 880\r\n");
  EXPECT_EQ(Lookup("SOUND"), "880");
}

TEST_F(ConfigReaderTest, NumbersOfKeywords) {
  UseConfig("COM 2\r\nBAUD 38400\r\nSOUND $1B8\r\nSTXTFGCOL ;none\r\n");
  // The colour starts at 1 so that the 0 expected for its empty value must come from the lookup.
  // $1B8 is 256 + 176 + 8 = 440.
  std::int32_t com = 0, baud = 0, sound = 0, color = 1;
  ASSERT_EQ(fake::RunFn([&] {
              com = GetKeywordNumber("COM");
              baud = GetKeywordNumber("BAUD");
              sound = GetKeywordNumber("SOUND");
              color = GetKeywordNumber("STXTFGCOL");
            }),
            -1);
  EXPECT_EQ(com, 2);
  EXPECT_EQ(baud, 38400);
  EXPECT_EQ(sound, 440);
  EXPECT_EQ(color, 0);
}

TEST_F(ConfigReaderTest, SelectFormsThePathInTheProgramDirectory) {
  // The first parameter is the program's own path, whose directory is put before the file name.
  // The file is stored in capitals and asked for in small letters, so case must not matter.
  fake::SetParams({"/doors/chat/CHATDOOR"});
  fake::PutFile("/doors/chat/TOVAK.CFG", "SOUND 1\r\n");
  ASSERT_EQ(fake::RunFn([] { SelectConfigFile("tovak.cfg"); }), -1);
  // The lookups read the program directory's file.
  EXPECT_EQ(Lookup("SOUND"), "1");
  EXPECT_EQ(fake::LocalBytes(), "");
}

TEST_F(ConfigReaderTest, ProgramPathWithoutSeparatorGivesTheBareName) {
  fake::SetParams({"chatdoor"});
  fake::PutFile("/TOVAK.CFG", "SOUND 1\r\n");
  EXPECT_EQ(fake::RunFn([] { SelectConfigFile("TOVAK.CFG"); }), -1);
  // The bare name, found in the working directory.
  EXPECT_EQ(Lookup("SOUND"), "1");
}

TEST_F(ConfigReaderTest, MissingOrReadOnlyFileStopsSelection) {
  for (bool present : {false, true}) {
    SCOPED_TRACE(present ? "read-only" : "missing");
    SetUp();
    // A read-only file is refused with the same message and exit code as a missing one.
    if (present) fake::PutFile(kCfg, "SOUND 1\r\n", /*readOnly=*/true);
    EXPECT_EQ(fake::RunFn([] { SelectConfigFile("tovak.cfg"); }), 0);
    EXPECT_EQ(fake::LocalBytes(), " * Konnte folgende Datei nicht finden : /door/tovak.cfg\r\n");
  }
}

TEST_F(ConfigReaderTest, FileErrorsDuringALookupAreRunTimeErrors) {
  struct Case {
    const char* name;
    int nth;  // file call that fails: 1 open, 2 read, 3 close
    int error;
  };
  const Case cases[] = {{"open", 1, 2}, {"read", 2, 5}, {"close", 3, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    UseConfig("SOUND 440\r\n");
    // Set after UseConfig, so that call 1 is the lookup's own open and not a file call made by the
    // selection.
    fake::FailFileCall(c.nth, c.error);
    EXPECT_EQ(fake::RunFn([] { GetKeywordValue("SOUND"); }), c.error);
    EXPECT_EQ(fake::LocalBytes(), "Runtime error " + std::to_string(c.error) + "\r\n");
  }
}

TEST_F(ConfigReaderTest, FileVanishedAfterSelection) {
  UseConfig("SOUND 440\r\n");
  // Only the fake world is reset; calling SetUp would also reset the reader and lose the selected
  // path this test relies on.
  fake::Reset();  // the disk is empty again, but for the directory
  fake::MakeDir("/door");
  EXPECT_EQ(fake::RunFn([] { GetKeywordValue("SOUND"); }), 2);
}

TEST_F(ConfigTest, FileExists) {
  fake::PutFile("/data/plain", "x");
  fake::PutFile("/data/locked", "x", /*readOnly=*/true);
  fake::MakeDir("/data/sub");
  EXPECT_TRUE(FileExists("/data/plain"));
  EXPECT_TRUE(FileExists("/DATA/PLAIN"));
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists("/data/locked"));
  EXPECT_FALSE(FileExists("/data/sub"));
  EXPECT_FALSE(FileExists("/data/none"));
  EXPECT_FALSE(FileExists("/nodir/plain"));
  // A failing close only makes the answer false.
  fake::FailFileCall(2, 5);
  // The second file call is the close that follows the open.
  EXPECT_FALSE(FileExists("/data/plain"));
  // Unlike a lookup, FileExists reports no run-time error when a file call fails.
  EXPECT_EQ(fake::LocalBytes(), "");
}

// Invalid text also gives 0, so the result alone cannot tell it from a real zero.
struct NumberCase {
  const char* text;
  std::int32_t want;
};

TEST(TextToNumber, Conversions) {
  // Decimals must fit a signed 32-bit number: 2147483647 passes and 2147483648 gives 0.
  // Hexadecimals may fill all 32 bits and are then read as signed, so $FFFFFFFF is -1 and a minus
  // before it gives 1. Leading blanks are skipped, but a tab or a trailing blank makes the text
  // invalid.
  const NumberCase cases[] = {
      {"440", 440},
      {"$1B8", 440},
      {"$1b8", 440},
      {"-5", -5},
      {"+7", 7},
      {"-$10", -16},
      {"  42", 42},
      {"007", 7},
      {"-0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"$7FFFFFFF", INT32_MAX},
      {"$000000001", 1},
      {"-$FFFFFFFF", 1},
      // invalid: 0
      {"2147483648", 0},
      {"-2147483649", 0},
      {"99999999999999999999", 0},
      {"$100000000", 0},
      {"12abc", 0},
      {"12 ", 0},
      {"", 0},
      {"   ", 0},
      {"$", 0},
      {"-", 0},
      {"-$", 0},
      {"$1G", 0},
      {"1$", 0},
      {"- 5", 0},
      {"+-5", 0},
      {"$-5", 0},
      {"\t5", 0},
      {"1.5", 0},
      {"ABC", 0},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextToNumber(c.text), c.want);
  }
}

}  // namespace
