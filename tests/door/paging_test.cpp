// Paging the sysop, from the reason entry to the chat or the not-available screen: the
// log, the length test, the three ways out of the wait, the drop-file request, the
// bar's ticks and the tone.

#include <string>
#include <vector>

#include "door/paging.h"
#include "door/start_up.h"
#include "door_fixture.h"

namespace doortest {
namespace {

constexpr std::string_view kEntryLine = "ToVAK ChAt V0.1 : REAS0N ENtEREd>";
constexpr std::string_view kSpinnerGoto = "\x1b[16;50H";  // ROTATE-X 50, ROTATE-Y 16

// What the wait drew, read from the local transcript: the ticks (spinner writes at the
// spinner's place) and, for every bar block, the tick it came on and its column.
struct WaitTrace {
  int ticks = 0;
  std::vector<std::pair<int, int>> blocks;
};

WaitTrace TraceWait() {
  WaitTrace trace;
  std::string lastGoto;
  for (const fake::Output& out : fake::Outputs()) {
    if (out.side != fake::Side::Local) continue;
    const std::string& b = out.bytes;
    if (b.size() > 2 && b[0] == '\x1b' && b.back() == 'H') {
      lastGoto = b;
    } else if (b.size() == 1 && std::string_view("-\\|/").find(b[0]) != std::string_view::npos &&
               lastGoto == kSpinnerGoto) {
      ++trace.ticks;
    } else if (b == "\xFE") {
      // ESC [ 17 ; column H, three writes per flashed block.
      const int column = std::stoi(lastGoto.substr(lastGoto.find(';') + 1));
      const std::pair<int, int> block{trace.ticks + 1, column};
      if (trace.blocks.empty() || trace.blocks.back() != block) trace.blocks.push_back(block);
    }
  }
  return trace;
}

class PagingTest : public DoorTest {
 protected:
  static int RunPaging() {
    return fake::RunFn([] {
      StartUp();
      PageSysop();
    });
  }
  static bool ChatOpened() { return fake::LocalBytes().find(kChatScreen) != std::string::npos; }
  static bool NotAvailableShown() { return fake::LocalBytes().find(kNotAvailableScreen) != std::string::npos; }
  // The reason the page reported to a sysop console (fake::WantReports), "" without one.
  static std::string ReportedReason() {
    for (const std::string& report : fake::Reports()) {
      if (report.starts_with("page|")) return report.substr(5, report.rfind('|') - 5);
    }
    return "";
  }
};

TEST_F(PagingTest, UnansweredPageLeavesReasonAndRequestInDropFile) {
  fake::WantReports(true);
  fake::QueueLine("Hallo Sysop\r");
  fake::QueueLine("q", 60000);  // the key that leaves the not-available screen
  EXPECT_EQ(RunPaging(), -1);

  EXPECT_FALSE(ChatOpened());
  EXPECT_TRUE(NotAvailableShown());
  EXPECT_EQ(TraceWait().ticks, 45);  // SECWAIT 5 times out on tick 45
  EXPECT_EQ(fake::FileBytes(kDropPath), DropWithRequest("Hallo Sysop"));
  EXPECT_EQ(ReportedReason(), "Hallo Sysop");
  // A new log: the creation line, then the entry; typed at 12:00:00.5.
  EXPECT_EQ(fake::FileBytes(kLogPath), std::string("> 12:0:0  CREAtEd NEW l0GfilE \r\n") + "> 12:0:0  " +
                                           std::string(kEntryLine) + "Hallo Sysop<\r\n");
}

// A reason that holds line ends or a Ctrl-Z stays one line of the log; the board gets it
// as typed.
TEST_F(PagingTest, LineEndsOfAReasonAreBlanksInTheLogOnly) {
  fake::WantReports(true);
  fake::QueueLine("Eins\nZwei\x1a" "Drei\r");
  fake::QueueLine("q", 60000);
  EXPECT_EQ(RunPaging(), -1);
  EXPECT_EQ(ReportedReason(), "Eins\nZwei\x1a" "Drei");
  EXPECT_TRUE(fake::FileBytes(kLogPath).ends_with("> 12:0:0  " + std::string(kEntryLine) + "Eins Zwei Drei<\r\n"))
      << fake::FileBytes(kLogPath);
}

TEST_F(PagingTest, EachWayOutOfTheWait) {
  struct Case {
    const char* name;
    std::string keysAt2s;  // local keys during the wait
    std::string lineAt2s;  // caller's bytes during the wait
    bool answered;
  };
  const Case cases[] = {
      {"a local key answers", "j", "", true},
      {"ESC at the local keyboard declines", "\x1b", "", false},
      {"a caller's key ends the wait unanswered", "", "x", false},
      {"a local key on the caller's tick still answers", "j", "x", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fake::QueueLine("Hallo\r");
    if (!c.keysAt2s.empty()) fake::QueueKeys(c.keysAt2s, 2000);
    if (!c.lineAt2s.empty()) fake::QueueLine(c.lineAt2s, 2000);
    // Ends the chat, or leaves the not-available screen.
    fake::QueueKeys("\x1b", 9000);
    EXPECT_EQ(RunPaging(), -1);

    EXPECT_LT(TraceWait().ticks, 45);
    EXPECT_EQ(ChatOpened(), c.answered);
    EXPECT_EQ(NotAvailableShown(), !c.answered);
    EXPECT_EQ(fake::FileBytes(kDropPath), c.answered ? ExitInfoBytes() : DropWithRequest("Hallo"));
  }
}

TEST_F(PagingTest, CallersKeyThatEndedTheWaitIsDiscardedBeforeTheLastKey) {
  fake::QueueLine("Hallo\r");
  fake::QueueLine("xy", 2000);
  fake::QueueLine("z", 9000);
  EXPECT_EQ(RunPaging(), -1);
  // Both waiting bytes were drained, and the program then waited for the "z".
  EXPECT_GE(fake::NowMs(), 9000);
  EXPECT_EQ(fake::FileBytes(kDropPath), DropWithRequest("Hallo"));
}

TEST_F(PagingTest, KeysWaitingWhenTheWaitBegins) {
  struct Case {
    const char* name;
    std::string keys;
    bool answered;
  };
  // The keys arrive while the wait texts are flashed in, before the wait looks.
  const Case cases[] = {
      {"extended key: the 0 goes, the scan code answers", std::string("\0H", 2), true},
      {"the second key ESC declines", std::string("a\x1b", 2), false},
      {"a single key is discarded, the time-out follows", "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fake::QueueLine("Hallo\r");
    fake::QueueKeys(c.keys, 600);
    fake::QueueKeys("\x1b", 20000);
    EXPECT_EQ(RunPaging(), -1);
    EXPECT_EQ(ChatOpened(), c.answered);
    EXPECT_EQ(TraceWait().ticks, c.keys.size() == 1 ? 45 : 1);
  }
}

TEST_F(PagingTest, ReasonLengthAgainstMinimum) {
  struct Case {
    const char* name;
    std::string reason;
    const char* minimum;
    bool rejected;
  };
  const Case cases[] = {
      {"exactly the minimum is accepted", "abc", "3", false},
      {"one shorter is logged, then rejected", "ab", "3", true},
      {"empty with minimum 1 is rejected unlogged", "", "1", true},
      {"empty with minimum 0 is accepted unlogged", "", "0", false},
      {"a negative minimum never rejects", "abc", "-5", false},
      {"a minimum of 256 rejects every reason", "abc", "256", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    SetKey("MLAENGE", c.minimum);
    SetKey("SECWAIT", "0");
    // A keyword a path does not read may be missing.
    if (c.reason.empty()) DropKey("LOGFILE");
    if (!c.rejected) {
      DropKey("ML-TEXT");
      DropKey("ML-X");
      DropKey("ML-Y");
    }
    fake::QueueLine(c.reason + "\r");
    fake::QueueLine("q", 30000);
    const int code = RunPaging();

    EXPECT_EQ(code, c.rejected ? 0 : -1);
    const bool logged = !c.reason.empty();
    EXPECT_EQ(fake::HasFile(kLogPath), logged);
    if (logged) {
      EXPECT_NE(fake::FileBytes(kLogPath).find(std::string(kEntryLine) + c.reason + "<"), std::string::npos);
    }
    const std::string local = fake::LocalBytes();
    if (c.rejected) {
      // The text flashed at ML-X, ML-Y ends the program 3.6 s later, before any wait.
      EXPECT_NE(local.find("\x1b[22;12H\x1b[0;1;37;40mZU KURZ!"), std::string::npos);
      EXPECT_EQ(local.find("BITTE WARTEN"), std::string::npos);
      EXPECT_EQ(fake::FileBytes(kDropPath), ExitInfoBytes());
    } else {
      EXPECT_EQ(fake::FileBytes(kDropPath), DropWithRequest(c.reason));
    }
  }
}

TEST_F(PagingTest, EachKeywordIsReadAtItsMoment) {
  struct Case {
    const char* name;
    std::vector<const char*> missing;
    std::string reason;
    const char* reported;  // the keyword whose lookup ends the program
    const char* drawn;     // shown before that lookup ("" for nothing to check)
    const char* undrawn;   // not shown, since it comes after
  };
  const Case cases[] = {
      // LAENGE also stands inside MLAENGE: both go for LAENGE to be missing.
      {"REASON-Y before LAENGE", {"MLAENGE", "LAENGE", "REASON-Y"}, "", "REASON-Y", "", "\x1b[20;11H"},
      {"LAENGE before the entry", {"MLAENGE", "LAENGE"}, "", "LAENGE", "", "\x1b[20;11H"},
      {"MLAENGE after the log", {"MLAENGE"}, "Hallo", "MLAENGE", "", "BITTE WARTEN"},
      {"ML-TEXT before ML-X and ML-Y", {"ML-Y", "ML-X", "ML-TEXT"}, "ab", "ML-TEXT", "", "ZU KURZ!"},
      {"ML-X before ML-Y", {"ML-Y", "ML-X"}, "ab", "ML-X", "", "ZU KURZ!"},
      {"the four positions before WFS-S", {"WFS-S", "ROTATE-Y"}, "Hallo", "ROTATE-Y", "", "BITTE WARTEN"},
      {"WFS2-S after the first text", {"WFS2-X", "WFS2-S"}, "Hallo", "WFS2-S", "BITTE WARTEN", "DER SYSOP"},
      {"WFS2-Y before the second text", {"WAITBARX", "WFS2-Y"}, "Hallo", "WFS2-Y", "BITTE WARTEN", "DER SYSOP"},
      {"WAITBARY before SECWAIT", {"SECWAIT", "WAITBARY"}, "Hallo", "WAITBARY", "DER SYSOP KOMMT", "-=["},
      {"SECWAIT before the bar", {"SECWAIT"}, "Hallo", "SECWAIT", "DER SYSOP KOMMT", "-=["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (const char* keyword : c.missing) DropKey(keyword);
    fake::QueueLine(c.reason + "\r");
    EXPECT_EQ(RunPaging(), 0);
    const std::string local = fake::LocalBytes();
    EXPECT_TRUE(local.ends_with(" * konnte Keyword " + std::string(c.reported) + " nicht in der CFG finden"));
    EXPECT_NE(local.find(c.drawn), std::string::npos);
    EXPECT_EQ(local.find(c.undrawn), std::string::npos);
    EXPECT_EQ(fake::HasFile(kLogPath), !c.reason.empty());
    EXPECT_EQ(fake::FileBytes(kDropPath), ExitInfoBytes());
  }
}

TEST_F(PagingTest, TooShortReasonWaits3600MsAfterItsText) {
  fake::QueueLine("ab\r");
  EXPECT_EQ(RunPaging(), 0);
  const long flashedAt = 500 + 100;  // start-up pause, then the two pauses of the flash
  EXPECT_EQ(fake::NowMs(), flashedAt + 3600);
}

TEST_F(PagingTest, EscapeInTheEntryEndsWithoutTrace) {
  fake::QueueLine("Hal\x1b");
  EXPECT_EQ(RunPaging(), 0);
  EXPECT_FALSE(fake::HasFile(kLogPath));
  EXPECT_EQ(fake::FileBytes(kDropPath), ExitInfoBytes());
  EXPECT_EQ(fake::LocalBytes().find("BITTE WARTEN"), std::string::npos);
}

TEST_F(PagingTest, ReasonIsTypedIntoItsFieldAndLoggedToAnExistingLog) {
  fake::PutFile(kLogPath, "> 8:1:2  alt\r\n\x1a");
  fake::WantReports(true);
  SetKey("LAENGE", "4");  // three characters fit
  fake::QueueLine("abcd\r");
  fake::QueueKeys("\x1b", 3000);
  fake::QueueLine("q", 30000);
  EXPECT_EQ(RunPaging(), -1);
  EXPECT_EQ(ReportedReason(), "abc");
  // The field starts one column right of REASON-X 10, on REASON-Y 20.
  EXPECT_NE(fake::LocalBytes().find("\x1b[20;11Ha\x1b[20;12Hb"), std::string::npos);
  EXPECT_EQ(fake::FileBytes(kLogPath), "> 8:1:2  alt\r\n> 12:0:0  " + std::string(kEntryLine) + "abc<\r\n");
}

TEST_F(PagingTest, BarBlocksComeOnTicks5And15AndEveryTenAfterRoundingTheSum) {
  SetKey("SECWAIT", "6");
  fake::QueueLine("Hallo\r");
  fake::QueueLine("q", 90000);
  EXPECT_EQ(RunPaging(), -1);
  const WaitTrace trace = TraceWait();
  // The sum of 0.1s falls just short of 5.5 on tick 55: the sixth block is a tick late.
  const std::vector<std::pair<int, int>> want{{5, 13}, {15, 14}, {25, 15}, {35, 16}, {45, 17}, {56, 18}};
  EXPECT_EQ(trace.blocks, want);
  EXPECT_EQ(trace.ticks, 56);
  // "-=[" at WAITBARX, "]=-" right after the last of the six cells.
  const std::string local = fake::LocalBytes();
  EXPECT_NE(local.find("\x1b[17;10H\x1b[0;1;37;40m-=["), std::string::npos);
  EXPECT_NE(local.find("\x1b[17;19H\x1b[0;1;37;40m]=-"), std::string::npos);
  // The first wait text two columns right of WFS-X 20, the second at WFS2-X itself.
  EXPECT_NE(local.find("\x1b[14;22H\x1b[0;1;37;40mBITTE WARTEN"), std::string::npos);
  EXPECT_NE(local.find("\x1b[15;22H\x1b[0;1;37;40mDER SYSOP KOMMT"), std::string::npos);
}

TEST_F(PagingTest, SecwaitZeroEndsAfterOneTickWithTheBarClosed) {
  SetKey("SECWAIT", "0");
  fake::QueueLine("Hallo\r");
  fake::QueueLine("q", 30000);
  EXPECT_EQ(RunPaging(), -1);
  const WaitTrace trace = TraceWait();
  EXPECT_EQ(trace.ticks, 1);
  EXPECT_TRUE(trace.blocks.empty());
  EXPECT_NE(fake::LocalBytes().find("\x1b[17;13H\x1b[0;1;37;40m]=-"), std::string::npos);
  EXPECT_EQ(fake::FileBytes(kDropPath), DropWithRequest("Hallo"));
}

TEST_F(PagingTest, NegativeSecwaitWaitsUntilAKey) {
  SetKey("SECWAIT", "-1");
  fake::QueueLine("Hallo\r");
  fake::QueueKeys("j", 120000);
  fake::QueueKeys("\x1b", 121000);
  EXPECT_EQ(RunPaging(), -1);
  EXPECT_TRUE(ChatOpened());
  EXPECT_GT(TraceWait().ticks, 1000);
}

TEST_F(PagingTest, ToneSoundsOnTheTicksThatDrawTheBar) {
  SetKey("SECWAIT", "2");  // 15 ticks
  fake::QueueLine("Hallo\r");
  fake::QueueLine("q", 30000);
  EXPECT_EQ(RunPaging(), -1);
  std::vector<int> hertz;
  for (const fake::Tone& tone : fake::Tones()) hertz.push_back(tone.hertz);
  // Ticks 3, 7, 11 and 15 draw "|": the tone goes on before their pause, off after it.
  std::vector<int> want;
  for (int tick = 1; tick <= 15; ++tick) {
    if (tick % 4 == 3) want.push_back(440);
    want.push_back(0);
  }
  EXPECT_EQ(hertz, want);
  const auto& tones = fake::Tones();
  for (size_t i = 0; i + 1 < tones.size(); ++i) {
    if (tones[i].hertz != 0) {
      EXPECT_GE(tones[i + 1].atMs - tones[i].atMs, 100);
    }
  }
}

}  // namespace
}  // namespace doortest
