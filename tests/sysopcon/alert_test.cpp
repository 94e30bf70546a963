// The alert program: each argument one argument, at most a few running at once, the
// rest started in order as the running ones end, a full queue refused.

#include <poll.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "sysopcon/alert.h"
#include "tests/support/pty_process.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Alert, AFewAtATimeAndTheRestInOrder) {
  ScratchDir dir;
  const std::string log = dir.Path() + "/log";
  const std::string hold = dir.Path() + "/hold";
  dir.Write("hold", "");
  // Each run logs its arguments and waits while the hold file is there.
  dir.Write("alert.sh", "#!/bin/sh\necho \"$#|$1|$2\" >> " + log + "\nwhile [ -e " + hold + " ]; do sleep 0.05; done\n");
  chmod((dir.Path() + "/alert.sh").c_str(), 0700);
  AlertStart(dir.Path() + "/alert.sh");

  const int runs = kAlertsAtOnce + 3;
  for (int i = 0; i < runs; ++i) EXPECT_EQ(AlertRun({"page", std::to_string(i)}), "");
  EXPECT_EQ(AlertsRunning(), kAlertsAtOnce);
  std::remove(hold.c_str());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((AlertsRunning() > 0 || ReadAll(log).size() < static_cast<std::size_t>(runs) * 9) &&
         std::chrono::steady_clock::now() < deadline) {
    EXPECT_EQ(AlertReap(), "");
    EXPECT_LE(AlertsRunning(), kAlertsAtOnce);
    poll(nullptr, 0, 20);
  }
  std::string want;
  for (int i = 0; i < runs; ++i) want += "2|page|" + std::to_string(i) + "\n";
  // The first few start at once in any order of logging; the queued ones after them.
  std::string got = ReadAll(log);
  EXPECT_EQ(got.size(), want.size()) << got;
  EXPECT_EQ(got.substr(got.size() - 27), want.substr(want.size() - 27));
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
