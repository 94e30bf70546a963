// The alert program: each argument one argument, at most a few running at once, the
// rest started in order as the running ones end, a full queue refused.

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sysopcon/alert.h"
#include "tests/support/pty_process.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The alert programs running or not yet reaped: the children of this test's thread,
// as the kernel lists them (the alerts are its only children).
int AlertsRunning() {
  std::istringstream children(ReadAll("/proc/self/task/" + std::to_string(gettid()) + "/children"));
  int count = 0;
  for (std::string pid; children >> pid;) ++count;
  return count;
}

TEST(Alert, AFewAtATimeAndTheRestInOrder) {
  ScratchDir dir;
  const std::string log = dir.Path() + "/log";
  // Run N logs its arguments and waits while its own hold file hold-N is there, so the
  // test frees one slot at a time and sees which queued run takes it.
  dir.Write("alert.sh", "#!/bin/sh\necho \"$#|$1|$2\" >> " + log + "\nwhile [ -e " + dir.Path() +
                            "/hold-$2 ]; do sleep 0.05; done\n");
  chmod((dir.Path() + "/alert.sh").c_str(), 0700);
  AlertStart(dir.Path() + "/alert.sh");

  const int runs = kAlertsAtOnce + 3;
  for (int i = 0; i < runs; ++i) dir.Write("hold-" + std::to_string(i), "");
  for (int i = 0; i < runs; ++i) EXPECT_EQ(AlertRun({"page", std::to_string(i)}), "");
  EXPECT_EQ(AlertsRunning(), kAlertsAtOnce);

  const auto lines = [&] {
    const std::string text = ReadAll(log);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  };
  const auto reapUntil = [&](auto done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      EXPECT_EQ(AlertReap(), "");
      EXPECT_LE(AlertsRunning(), kAlertsAtOnce);
      poll(nullptr, 0, 20);
    }
  };
  reapUntil([&] { return lines() == kAlertsAtOnce; });
  std::string first = ReadAll(log);
  std::string want;
  for (int i = 0; i < kAlertsAtOnce; ++i) want += "2|page|" + std::to_string(i) + "\n";
  // The first few start at once and may log in any order.
  std::vector<std::string> got;
  for (std::size_t at = 0; at < first.size();) {
    const std::size_t end = first.find('\n', at);
    got.push_back(first.substr(at, end - at + 1));
    at = end + 1;
  }
  std::sort(got.begin(), got.end());
  EXPECT_EQ(std::accumulate(got.begin(), got.end(), std::string()), want);

  // Each slot that frees goes to the next queued run, in the order they were asked for.
  for (int i = 0; i < runs - kAlertsAtOnce; ++i) {
    std::remove((dir.Path() + "/hold-" + std::to_string(i)).c_str());
    reapUntil([&] { return lines() == kAlertsAtOnce + i + 1; });
    const std::string text = ReadAll(log);
    EXPECT_EQ(text.substr(first.size()), "2|page|" + std::to_string(kAlertsAtOnce + i) + "\n") << text;
    first = text;
  }
  for (int i = 0; i < runs; ++i) std::remove((dir.Path() + "/hold-" + std::to_string(i)).c_str());
  reapUntil([&] { return AlertsRunning() == 0; });
  EXPECT_EQ(AlertsRunning(), 0);
}

TEST(Alert, AFullQueueAndAMissingProgramAreSaid) {
  ScratchDir dir;
  const std::string hold = dir.Path() + "/hold";
  dir.Write("hold", "");
  dir.Write("alert.sh", "#!/bin/sh\nwhile [ -e " + hold + " ]; do sleep 0.05; done\n");
  chmod((dir.Path() + "/alert.sh").c_str(), 0700);
  AlertStart(dir.Path() + "/alert.sh");
  for (int i = 0; i < kAlertsAtOnce + kAlertsQueued; ++i) ASSERT_EQ(AlertRun({"page"}), "");
  EXPECT_NE(AlertRun({"page"}), "");
  std::remove(hold.c_str());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (AlertsRunning() > 0 && std::chrono::steady_clock::now() < deadline) {
    AlertReap();
    poll(nullptr, 0, 20);
  }
  EXPECT_EQ(AlertsRunning(), 0) << "every run is reaped";

  AlertStart(dir.Path() + "/missing");
  EXPECT_EQ(AlertRun({"page"}), "No such file or directory");
}

}  // namespace

namespace {

// The settings given with a run reach the program beside the console's own environment,
// in place of one of the same name; a queued run keeps its own.
TEST(Alert, SettingsReachTheProgramQueuedOnesTheirOwn) {
  ScratchDir dir;
  const std::string log = dir.Path() + "/log";
  dir.Write("alert.sh", "#!/bin/sh\necho \"$1|$SYSOPCON_URL|$HOME\" >> " + log + "\n");
  chmod((dir.Path() + "/alert.sh").c_str(), 0700);
  AlertStart(dir.Path() + "/alert.sh");
  const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  for (int i = 0; i < kAlertsAtOnce + 2; ++i) {
    EXPECT_EQ(AlertRun({std::to_string(i)}, {"SYSOPCON_URL=https://b.example/?door=" + std::to_string(i)}), "");
  }
  EXPECT_EQ(AlertRun({"x"}, {"HOME=/elsewhere"}), "");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const auto lines = [&] {
    const std::string text = ReadAll(log);
    return std::count(text.begin(), text.end(), '\n');
  };
  while (lines() < kAlertsAtOnce + 3 && std::chrono::steady_clock::now() < deadline) {
    AlertReap();
    poll(nullptr, 0, 20);
  }
  const std::string got = ReadAll(log);
  for (int i = 0; i < kAlertsAtOnce + 2; ++i) {
    const std::string line = std::to_string(i) + "|https://b.example/?door=" + std::to_string(i) + "|" + home + "\n";
    EXPECT_NE(got.find(line), std::string::npos) << line << got;
  }
  EXPECT_NE(got.find("x||/elsewhere\n"), std::string::npos) << got;
  while (AlertsRunning() > 0) {
    AlertReap();
    poll(nullptr, 0, 20);
  }
}

}  // namespace
