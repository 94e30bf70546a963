// Whole door runs with a failing file call, in the manner of a test file system: the
// Nth call of the run fails with DOS error 2, 5 or 101, once or from then on, for every
// N the run reaches, and the disk fills up at every byte of the run's writes. The run
// ends by the I/O failure rule with that error (or normally, when only the file-exists
// test saw it), and the drop file and the chat-time table are each exactly as before or
// exactly as intended, never empty or short.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "door_fixture.h"

namespace doortest {
namespace {

constexpr const char* kTablePath = "/door/TOV_TIME.K7R";
constexpr int kWantChatAt = 1317;

std::string WithWantChat(std::string drop, char flag) {
  drop.replace(kWantChatAt, 1, 1, flag);
  return drop;
}

std::string WithReason(std::string drop, std::string_view reason) {
  drop[2182] = static_cast<char>(reason.size());
  drop.replace(2183, reason.size(), reason);
  return drop;
}

// One whole run as the board starts it: the world it finds, the script, and every
// content of the drop file that a run may leave.
struct Scenario {
  const char* name;
  bool writesLog;
  std::function<void()> arrange;
  std::vector<std::string> wholeDrops;  // the first as found, the last as intended
};

// The page that nobody answers: the reason, typed locally so that a swallowed failure
// of the local-call test (which makes the call local) changes nothing, goes to an
// existing log, then the reason and the chat request go into the drop file. These are
// two replacements: between them the drop file holds the reason alone, and when the
// file-exists test of the first swallows a failure, the request comes alone.
Scenario UnansweredPage() {
  const std::string before = ExitInfoBytes();
  return {"unanswered page", true,
          [] {
            fake::QueueKeys("Hallo Sysop\r", 0);
            fake::QueueKeys("q", 60000);  // leaves the not-available screen
          },
          {before, WithReason(before, "Hallo Sysop"), WithWantChat(before, '\x01'),
           WithWantChat(WithReason(before, "Hallo Sysop"), '\x01')}};
}

// "-s": the caller's chat request is cleared, then the chat runs until ESC.
Scenario DirectChat() {
  const std::string before = WithWantChat(ExitInfoBytes(), '\x01');
  return {"direct chat", false,
          [before] {
            fake::PutFile(kDropPath, before);
            fake::SetParams({"/door/chatdoor", "-s"});
            fake::QueueKeys("\x1b", 1000);
          },
          {before, WithWantChat(before, '\0')}};
}

struct Outcome {
  int code = 0;
  int calls = 0;
  std::string console;
  std::string drop;
  std::string table;
  std::string log;
  int strayFiles = 0;  // files the run made that were not there before
};

class FaultDoorRunTest : public DoorTest {
 protected:
  static std::string Table() {
    std::string table(336, '\x01');
    table[5] = '\0';
    table[300] = '\x07';
    return table;
  }

  // A fresh world (with an old log and an all-allowed table), the scenario's script,
  // then `fault` just before the run.
  Outcome Run(const Scenario& scenario, const std::function<void()>& fault) {
    SetUp();
    fake::PutFile("/ra/chat.log", "> 8:0:0  alt\r\n\x1a");
    fake::PutFile(kTablePath, Table());
    scenario.arrange();
    const std::vector<std::string> filesBefore = fake::FileNames();
    fault();
    const int start = fake::FileCallCount();
    Outcome outcome;
    try {
      outcome.code = fake::Run(DoorMain);
    } catch (const fake::ScriptExhausted& stuck) {
      ADD_FAILURE() << "the run waited for ever: " << stuck.what;
    }
    outcome.calls = fake::FileCallCount() - start;
    outcome.console = fake::LocalBytes();
    outcome.drop = fake::FileBytes(kDropPath);
    outcome.table = fake::FileBytes(kTablePath);
    outcome.log = fake::FileBytes("/ra/chat.log");
    for (const std::string& name : fake::FileNames()) {
      outcome.strayFiles += std::find(filesBefore.begin(), filesBefore.end(), name) == filesBefore.end();
    }
    return outcome;
  }

  // What every run leaves, however it ended.
  static void ExpectFilesWhole(const Scenario& scenario, const Outcome& outcome) {
    const auto& whole = scenario.wholeDrops;
    EXPECT_NE(std::find(whole.begin(), whole.end(), outcome.drop), whole.end())
        << "drop file of " << outcome.drop.size() << " bytes";
    EXPECT_EQ(outcome.table, Table());
  }

  static bool ReportShown(const Outcome& outcome, int code) {
    return outcome.console.ends_with("Runtime error " + std::to_string(code) + "\r\n");
  }
};

TEST_F(FaultDoorRunTest, FailingFileCallLeavesDropFileAndTableWhole) {
  for (const Scenario& scenario : {UnansweredPage(), DirectChat()}) {
    const Outcome clean = Run(scenario, [] {});
    ASSERT_EQ(clean.code, 0) << scenario.name;
    ASSERT_EQ(clean.drop, scenario.wholeDrops.back()) << scenario.name;

    for (const bool onward : {false, true}) {
      int failures = 0;
      int swallowed = 0;
      bool passed = false;
      for (int n = 1; !passed; ++n) {
        SCOPED_TRACE(std::string(scenario.name) + (onward ? ", from then on" : ", once") + ", call " +
                     std::to_string(n));
        ASSERT_LT(n, 2000);
        std::vector<Outcome> outcomes;
        for (const int error : {2, 5, 101}) {
          SCOPED_TRACE("error " + std::to_string(error));
          const Outcome outcome = Run(scenario, [&] { fake::FailFileCall(n, error, onward); });
          ExpectFilesWhole(scenario, outcome);
          // When its erase fails too, the new file that was to replace the drop
          // file stays behind.
          EXPECT_EQ(outcome.strayFiles, 0);
          if (outcome.calls < n) {
            passed = true;
            EXPECT_EQ(outcome.code, 0);
            EXPECT_EQ(outcome.drop, scenario.wholeDrops.back());
          } else if (outcome.code != 0) {
            EXPECT_EQ(outcome.code, error);
            EXPECT_TRUE(ReportShown(outcome, error));
          } else {
            EXPECT_EQ(outcome.console.find("Runtime error"), std::string::npos);
          }
          outcomes.push_back(outcome);
        }
        if (passed) break;
        // A failure is either the run's end with its own number, or, at a file-exists
        // test, swallowed: then the number makes no difference at all.
        if (outcomes[0].code == 0) {
          ++swallowed;
          for (const Outcome& other : outcomes) {
            EXPECT_EQ(other.code, 0);
            EXPECT_EQ(other.console, outcomes[0].console);
            EXPECT_EQ(other.drop, outcomes[0].drop);
          }
        } else {
          ++failures;
          for (const Outcome& other : outcomes) EXPECT_NE(other.code, 0);
        }
      }
      SCOPED_TRACE(std::string(scenario.name) + (onward ? ", from then on" : ", once"));
      EXPECT_GT(failures, 50);
      EXPECT_GT(swallowed, 0);
    }
  }
}

// The disk fills up at every byte of the log's new line, and at a few points along the
// new drop file (it is written in one call, so every size short of it is alike).
TEST_F(FaultDoorRunTest, FullDiskEndsWith101AndLeavesDropFileWhole) {
  for (const Scenario& scenario : {UnansweredPage(), DirectChat()}) {
    int fullInLog = 0;
    int fullAfterLog = 0;
    bool passed = false;
    for (long room = 0; !passed; room += room < 300 ? 1 : 37) {
      SCOPED_TRACE(std::string(scenario.name) + ", room for " + std::to_string(room) + " bytes");
      ASSERT_LT(room, 10000);
      const Outcome outcome = Run(scenario, [room] {
        long used = 0;
        for (const std::string& name : fake::FileNames()) used += static_cast<long>(fake::FileBytes(name).size());
        fake::SetDiskCapacity(used + room);
      });
      ExpectFilesWhole(scenario, outcome);
      EXPECT_EQ(outcome.strayFiles, 0);
      if (outcome.code == 0) {
        passed = true;
        EXPECT_EQ(outcome.drop, scenario.wholeDrops.back());
        continue;
      }
      EXPECT_EQ(outcome.code, 101);
      EXPECT_TRUE(ReportShown(outcome, 101));
      if (scenario.writesLog && !outcome.log.ends_with("Hallo Sysop<\r\n")) {
        ++fullInLog;
      } else {
        ++fullAfterLog;
      }
    }
    SCOPED_TRACE(scenario.name);
    EXPECT_GT(fullAfterLog, 0);
    EXPECT_EQ(fullInLog > 0, scenario.writesLog);
  }
}

}  // namespace
}  // namespace doortest
