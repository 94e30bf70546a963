// Whole editor runs with a failing file call and with a full disk: for every N the run
// reaches, the Nth file call fails with DOS error 2, 5 or 101, once or from then on;
// the disk holds every size short of the table's writes. The editor ends by the I/O
// failure rule with that error, or normally, and TOV_TIME.K7R is never empty or short.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "chattime/chat_time.h"
#include "platform/fake/fake.h"
#include "platform/runtime.h"
#include "timeedit/time_editor.h"

namespace {

constexpr const char* kTablePath = "/door/TOV_TIME.K7R";
using namespace std::string_view_literals;
constexpr std::string_view kKeys = "PPMM \x00M \x1b"sv;  // two toggles, ended by ESC
const std::string kAllAllowed(kChatTimeSize, '\x01');

std::string Thirds() {
  std::string table(kChatTimeSize, '\0');
  for (int i = 0; i < kChatTimeSize; ++i) table[i] = static_cast<char>(i % 3);
  return table;
}

// `table` after kKeys: the slots of Wednesday 01:00 and 01:30 flipped.
std::string Edited(std::string table) {
  for (const int slot : {SlotOffset(2, 2), SlotOffset(2, 3)}) table[slot] = table[slot] != 0 ? '\0' : '\x01';
  return table;
}

struct Scenario {
  const char* name;
  bool fileThere;  // else the editor creates it, all allowed
};

struct Outcome {
  int code = 0;
  int calls = 0;
  bool reported = false;
  bool present = false;
  std::string table;
  int strayFiles = 0;  // files the run made that were not there before, but a new table
};

class FaultEditorRunTest : public ::testing::Test {
 protected:
  static Outcome Run(const Scenario& scenario, const std::function<void()>& fault) {
    fake::Reset();
    ResetPlainConsole();
    ResetTimeEditor();
    fake::SetParams({"/door/timeedit"});
    fake::MakeDir("/door");
    if (scenario.fileThere) fake::PutFile(kTablePath, Thirds());
    const std::vector<std::string> filesBefore = fake::FileNames();
    fake::QueueKeys(std::string(kKeys));
    fault();
    const int start = fake::FileCallCount();
    Outcome outcome;
    try {
      outcome.code = fake::RunFn(TimeEditMain);
    } catch (const fake::ScriptExhausted& stuck) {
      ADD_FAILURE() << "the editor waited for ever: " << stuck.what;
    }
    outcome.calls = fake::FileCallCount() - start;
    outcome.reported = fake::LocalBytes().ends_with("Runtime error " + std::to_string(outcome.code) + "\r\n");
    outcome.present = fake::HasFile(kTablePath);
    outcome.table = fake::FileBytes(kTablePath);
    for (const std::string& name : fake::FileNames()) {
      outcome.strayFiles += name != kTablePath && std::find(filesBefore.begin(), filesBefore.end(), name) == filesBefore.end();
    }
    return outcome;
  }

  // The tables a run may leave: as found, the created one, as intended. When the
  // file-exists test at the start fails on a table that is there, the editor takes it
  // for missing and creates it all allowed over it, as it does for a missing one.
  static std::vector<std::string> Whole(const Scenario& scenario, bool existsTestFailed) {
    if (!scenario.fileThere || existsTestFailed) {
      std::vector<std::string> whole{kAllAllowed, Edited(kAllAllowed)};
      if (scenario.fileThere) whole.push_back(Thirds());
      return whole;
    }
    return {Thirds(), Edited(Thirds())};
  }

  static void ExpectWhole(const Scenario& scenario, const Outcome& outcome, bool existsTestFailed) {
    if (!outcome.present) {
      EXPECT_FALSE(scenario.fileThere);
      return;
    }
    const auto whole = Whole(scenario, existsTestFailed);
    EXPECT_NE(std::find(whole.begin(), whole.end(), outcome.table), whole.end())
        << "table of " << outcome.table.size() << " bytes";
  }
};

const Scenario kScenarios[] = {{"table there", true}, {"no table", false}};

TEST_F(FaultEditorRunTest, FailingFileCallLeavesTableWhole) {
  for (const Scenario& scenario : kScenarios) {
    for (const bool onward : {false, true}) {
      int failures = 0;
      bool passed = false;
      for (int n = 1; !passed; ++n) {
        ASSERT_LT(n, 100);
        for (const int error : {2, 5, 101}) {
          SCOPED_TRACE(std::string(scenario.name) + (onward ? ", from then on" : ", once") + ", call " +
                       std::to_string(n) + ", error " + std::to_string(error));
          const Outcome outcome = Run(scenario, [&] { fake::FailFileCall(n, error, onward); });
          // The first three calls are the file-exists test's open, device test and close.
          ExpectWhole(scenario, outcome, n <= 3);
          EXPECT_EQ(outcome.strayFiles, 0);
          if (outcome.calls < n) {
            passed = true;
            EXPECT_EQ(outcome.code, 0);
            EXPECT_EQ(outcome.table, Edited(scenario.fileThere ? Thirds() : kAllAllowed));
          } else if (outcome.code != 0) {
            ++failures;
            EXPECT_EQ(outcome.code, error);
            EXPECT_TRUE(outcome.reported);
          } else {
            // Swallowed by the file-exists test alone.
            EXPECT_LE(n, 3);
            EXPECT_EQ(outcome.table, Edited(scenario.fileThere && n > 3 ? Thirds() : kAllAllowed));
          }
        }
      }
      // At least the creation's or the read's calls and the save, each with every error.
      EXPECT_GE(failures, 6) << scenario.name;
    }
  }
}

TEST_F(FaultEditorRunTest, FullDiskEndsWith101AndLeavesTableWhole) {
  for (const Scenario& scenario : kScenarios) {
    int full = 0;
    bool passed = false;
    for (long room = 0; !passed; ++room) {
      SCOPED_TRACE(std::string(scenario.name) + ", room for " + std::to_string(room) + " bytes");
      ASSERT_LT(room, 2000);
      const Outcome outcome = Run(scenario, [room] {
        fake::SetDiskCapacity(static_cast<long>(fake::FileBytes(kTablePath).size()) + room);
      });
      ExpectWhole(scenario, outcome, false);
      EXPECT_EQ(outcome.strayFiles, 0);
      if (outcome.code == 0) {
        passed = true;
        EXPECT_EQ(outcome.table, Edited(scenario.fileThere ? Thirds() : kAllAllowed));
      } else {
        ++full;
        EXPECT_EQ(outcome.code, 101);
        EXPECT_TRUE(outcome.reported);
      }
    }
    EXPECT_GE(full, kChatTimeSize) << scenario.name;
  }
}

}  // namespace
