// chatdoor-check on broken door directories: each copy of the sample door directory
// carries one mistake, and the checker must name it in one line and end with exit
// code 1; the sample itself passes with 0.

#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/pty_process.h"

namespace {

namespace fs = std::filesystem;

struct CheckRun {
  int exitCode = -1;
  std::string output;
};

CheckRun RunChecker(const std::string& arguments) {
  CheckRun run;
  // A check that waited or read without end would be stopped (exit code 124).
  const std::string command = "timeout 30 " + std::string(DOOR_BUILD_DIR) + "/chatdoor-check " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Sets the value on the first line that starts with `keyword`.
std::string WithValue(const std::string& config, const std::string& keyword, const std::string& value) {
  const std::size_t line = config.find("\r\n" + keyword + " ") + 2;
  const std::size_t valueAt = config.find_first_not_of(' ', line + keyword.size());
  const std::size_t end = config.find('\r', valueAt);
  return config.substr(0, valueAt) + value + config.substr(end);
}

// A copy of the sample door directory in a scratch directory of its own.
struct DoorCopy {
  DoorCopy() : door(scratch.Path() + "/door") { fs::copy(std::string(DOOR_SOURCE_DIR) + "/sample/door", door); }
  std::string Config() const { return scratch.Read("door/TOVAK.CFG"); }
  void SetConfig(const std::string& text) const { scratch.Write("door/TOVAK.CFG", text); }
  void Set(const std::string& keyword, const std::string& value) const {
    SetConfig(WithValue(Config(), keyword, value));
  }
  ScratchDir scratch;
  std::string door;
};

// One broken copy of the sample door directory and the line that must name it.
struct Case {
  const char* name;
  std::function<void(DoorCopy&)> spoil;
  const char* want;  // a part of the one line that names it
};

// Each case's copy fails the check (exit code 1) with its line.
template <std::size_t N>
void ExpectEachNamed(const Case (&cases)[N]) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorCopy copy;
    c.spoil(copy);
    const CheckRun run = RunChecker(copy.door);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find(c.want), std::string::npos) << run.output;
  }
}

// The sample passes, and so does the sample with every optional keyword at its top:
// their lines change nothing the door reads for the others.
TEST(DoorCheck, TheSampleDoorDirectoryPassesWithAndWithoutTheOptionalKeywords) {
  DoorCopy copy;
  CheckRun run = RunChecker(copy.door);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, copy.door + ": the door would run as meant\n");

  copy.scratch.MakeDir("door/chats");
  copy.SetConfig("PAGELOG pages.log\r\nTRANSCRIPT chats\r\nNEXTCHAT-X 29\r\nNEXTCHAT-Y 21\r\nIDLEMIN 5\r\n"
                 "REPAGEMIN 10\r\n" + copy.Config());
  run = RunChecker(copy.door);
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST(DoorCheck, EachMistakeIsNamedInOneLine) {
  const Case cases[] = {
      {"LF line ends", [](DoorCopy& t) { t.SetConfig(ReplaceAll(t.Config(), "\r\n", "\n")); },
       "TOVAK.CFG line 1: a line ends in LF alone"},
      {"saved as UTF-8",
       [](DoorCopy& t) {
         std::string text = t.Config();
         for (const auto& [cp437, utf8] : {std::pair{"\x81", "\xC3\xBC"}, std::pair{"\x84", "\xC3\xA4"},
                                           std::pair{"\x94", "\xC3\xB6"}, std::pair{"\xE1", "\xC3\x9F"}}) {
           text = ReplaceAll(text, cp437, utf8);
         }
         t.SetConfig(text);
       },
       "TOVAK.CFG line 2: the bytes look like UTF-8 (\"\xC3\xBC\")"},
      {"a keyword missing",
       [](DoorCopy& t) { t.SetConfig(ReplaceAll(t.Config(), "SOUND      440\r\n", "")); },
       "TOVAK.CFG: SOUND is missing; the door stops with \" * konnte Keyword SOUND nicht in der CFG finden\""},
      {"a keyword found in another line",
       [](DoorCopy& t) { t.SetConfig("SYSNAME-X 14\r\n" + t.Config()); },
       "but the door's scan finds it in line 1 and reads \"-X\""},
      {"a blank in SYSNAME", [](DoorCopy& t) { t.Set("SYSNAME", "Hans Meier"); },
       "SYSNAME: a blank ends the value, the door reads \"HANS\" and not \"HANS MEIER\"; write _ for a blank"},
      {"SECWAIT too long for the bar", [](DoorCopy& t) { t.Set("SECWAIT", "60"); },
       "SECWAIT 60: the wait bar from WAITBARX 23 ends at column 88"},
      {"a column out of range", [](DoorCopy& t) { t.Set("ROTATE-X", "81"); }, "ROTATE-X 81: a column runs 1-80"},
      {"a row out of range", [](DoorCopy& t) { t.Set("ML-Y", "0"); }, "ML-Y 0: a row runs 1-25"},
      {"a colour out of range", [](DoorCopy& t) { t.Set("UTXTBGCOL", "9"); },
       "UTXTBGCOL 9: a background colour runs 0-7"},
      {"COM out of range", [](DoorCopy& t) { t.Set("COM", "17"); }, "COM 17: COM runs 1-16"},
      {"BAUD not a speed", [](DoorCopy& t) { t.Set("BAUD", "2400"); }, "BAUD 2400: BAUD is 9600, 19200 or 38400"},
      {"a text past the row", [](DoorCopy& t) { t.Set("WFS2-S", std::string(60, 'x')); },
       "WFS2-X 26: the second wait text runs to column 85"},
      {"a pane the door refuses", [](DoorCopy& t) { t.Set("USRWIN-Y2", "15"); },
       "USRWIN-Y1: the door refuses the pane, \" X USRWIN-Y1/USRWIN-Y2 ung\xC3\xBCltig"},
      {"a screen missing", [](DoorCopy& t) { fs::remove(t.door + "/notime.ans"); },
       "notime.ans: the door ends with error 5 (or 2) where it shows it: it does not exist"},
      {"a screen without a write bit",
       [](DoorCopy& t) { fs::permissions(t.door + "/CHAT.ANS", fs::perms(0444)); },
       "CHAT.ANS: the door would say \"NICHT gefunden\": it has no write bit at all"},
      {"a screen saved as UTF-8", [](DoorCopy& t) { t.scratch.Write("door/TOVAK.ANS", "Gr\xC3\xBC\xC3\x9F" "e"); },
       "TOVAK.ANS: the bytes look like UTF-8"},
      {"a chat-time table too short", [](DoorCopy& t) { t.scratch.Write("door/tov_time.k7r", std::string(48, 1)); },
       "TOV_TIME.K7R: 48 bytes, the table has 336; the door ends with error 100"},
      {"a log in a directory that does not exist", [](DoorCopy& t) { t.Set("LOGFILE", "/nowhere/chat.log"); },
       "LOGFILE /NOWHERE/CHAT.LOG: the door cannot create /NOWHERE/CHAT.LOG: /NOWHERE: it does not exist"},
      {"an optional keyword that changes the scan",
       [](DoorCopy& t) { t.SetConfig("PAGELOG /tmp/COMMON.LOG\r\n" + t.Config()); },
       "COM: the optional keywords' lines change what the door reads, \"MON.LOG\" instead of \"1\""},
      {"an optional keyword behind the Ctrl-Z that ends the text",
       [](DoorCopy& t) { t.SetConfig(t.Config() + "\x1a\r\nTRANSCRIPT /tmp\r\n"); },
       "TRANSCRIPT: the door's scan does not find it, so it stays off"},
      {"minutes out of range", [](DoorCopy& t) { t.SetConfig("IDLEMIN 2000\r\n" + t.Config()); },
       "IDLEMIN 2000: minutes run 0-1440 (0: off)"},
      {"a pause without a page record",
       [](DoorCopy& t) {
         // The sample keeps a page record; this door does without it.
         std::string config = t.Config();
         const std::string record = "PAGELOG    PAGES.LOG\r\n";
         if (const auto at = config.find(record); at != std::string::npos) config.erase(at, record.size());
         t.SetConfig("REPAGEMIN 5\r\n" + config);
       },
       "REPAGEMIN: the pause between pages reads PAGELOG, which is not set"},
      {"half of the next chat time", [](DoorCopy& t) { t.SetConfig("NEXTCHAT-X 29\r\n" + t.Config()); },
       "NEXTCHAT-X: NEXTCHAT-X and NEXTCHAT-Y go together"},
  };
  ExpectEachNamed(cases);
}

// What the board's user may not do, named with its cause, where the door would only
// say "NICHT gefunden" or end with an error.
TEST(DoorCheck, WhatTheBoardsUserCannotReadOrWrite) {
  const DoorCopy copy;
  const std::string& door = copy.door;
  const auto mode = [&](const std::string& name, unsigned bits) {
    chmod((copy.scratch.Path() + (name.empty() ? "" : "/" + name)).c_str(), bits);
  };
  mode("", 0711);
  mode("door", 01777);
  for (const char* name : {"CHAT.ANS", "TOVAK.ANS", "notavail.ans", "notime.ans", "TOVAK.CFG"}) {
    mode(std::string("door/") + name, 0666);
  }
  CheckRun run = RunChecker("--user nobody " + door);
  EXPECT_EQ(run.exitCode, 0) << run.output;

  mode("door/TOVAK.CFG", 0644);
  run = RunChecker("--user nobody " + door);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("TOVAK.CFG: the door would say \"NICHT gefunden\": user nobody may not write it (owner "),
            std::string::npos)
      << run.output;

  // A log without a directory is made in the door directory, where door32-run.sh runs it.
  mode("door/TOVAK.CFG", 0666);
  mode("door", 0755);
  run = RunChecker("--user nobody " + door);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("LOGFILE CHAT.LOG: the door cannot create " + door + "/CHAT.LOG: " + door +
                            ": user nobody may not write it"),
            std::string::npos)
      << run.output;

  mode("door", 0700);
  run = RunChecker("-u nobody " + door);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find(": the door directory: user nobody may not read or enter it"), std::string::npos)
      << run.output;

  run = RunChecker("--user no-such-user-here " + door);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("there is no user no-such-user-here"), std::string::npos) << run.output;
}

// Names that are no plain files (a FIFO, a device, a directory, a huge file) are named
// at once: the check never waits on them, never reads them without end, never stops
// short; and with TOVAK.CFG and tovak.cfg both there it checks the one the door reads.
TEST(DoorCheck, FilesThatAreNoFilesAreNamedWithoutWaiting) {
  const auto replace = [](DoorCopy& t, const char* name, const std::function<void(const std::string&)>& make) {
    const std::string path = t.door + "/" + name;
    fs::remove(path);
    make(path);
  };
  const Case cases[] = {
      {"TOVAK.CFG a FIFO",
       [&](DoorCopy& t) { replace(t, "TOVAK.CFG", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); }); },
       "TOVAK.CFG: it is a FIFO, not a file; the door finds no keyword in it"},
      {"TOVAK.CFG a link to /dev/zero",
       [&](DoorCopy& t) { replace(t, "TOVAK.CFG", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }); },
       "TOVAK.CFG: it is a device, not a file; the door finds no keyword in it"},
      {"TOVAK.CFG a directory",
       [&](DoorCopy& t) { replace(t, "TOVAK.CFG", [](const std::string& p) { fs::create_directory(p); }); },
       "TOVAK.CFG: the door would say \"NICHT gefunden\": it is a directory"},
      {"CHAT.ANS a FIFO",
       [&](DoorCopy& t) { replace(t, "CHAT.ANS", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); }); },
       "CHAT.ANS: it is a FIFO, not a file; the door shows a screen file"},
      {"TOV_TIME.K7R a FIFO",
       [&](DoorCopy& t) { ASSERT_EQ(mkfifo((t.door + "/TOV_TIME.K7R").c_str(), 0666), 0); },
       "TOV_TIME.K7R: it is a FIFO, not a file; the door takes it as no table"},
      {"a screen of 64 GB (sparse) saved as UTF-8",
       [&](DoorCopy& t) {
         t.scratch.Write("door/TOVAK.ANS", "Gr\xC3\xBC\xC3\x9F" "e");
         fs::resize_file(t.door + "/TOVAK.ANS", 64ULL << 30);
       },
       "TOVAK.ANS: the bytes look like UTF-8"},
      {"tovak.cfg beside TOVAK.CFG",
       [&](DoorCopy& t) { t.scratch.Write("door/tovak.cfg", WithValue(t.Config(), "COM", "17")); },
       "/tovak.cfg are two files; the door takes its start-up settings from"},
      {"tovak.cfg beside TOVAK.CFG is the one checked",
       [&](DoorCopy& t) { t.scratch.Write("door/tovak.cfg", WithValue(t.Config(), "COM", "17")); },
       "COM 17: COM runs 1-16"},
  };
  ExpectEachNamed(cases);
}

// Run as root for the board's user, the check looks names up with that user's rights,
// as the door will: a transcript directory spelt "Chats" behind a directory that the
// user may enter but not list cannot be found from TOVAK.CFG's "CHATS" (the door's
// transcripts would be lost), though root finds it.
TEST(DoorCheck, TheBoardsUserLooksNamesUpWithTheirOwnRights) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to check as another user (nobody)";
  const DoorCopy copy;
  ASSERT_EQ(chmod(copy.scratch.Path().c_str(), 0755), 0);
  for (const char* name : {"CHAT.ANS", "TOVAK.ANS", "notavail.ans", "notime.ans", "TOVAK.CFG"}) {
    ASSERT_EQ(chmod((copy.door + "/" + name).c_str(), 0666), 0);
  }
  ASSERT_EQ(chmod(copy.door.c_str(), 01777), 0);
  copy.scratch.MakeDir("bbs/Chats");
  ASSERT_EQ(chmod((copy.scratch.Path() + "/bbs/Chats").c_str(), 01777), 0);
  copy.SetConfig("TRANSCRIPT " + copy.scratch.Path() + "/bbs/Chats\r\n" + copy.Config());
  ASSERT_EQ(chmod((copy.scratch.Path() + "/bbs").c_str(), 0755), 0);
  EXPECT_EQ(RunChecker("--user nobody " + copy.door).exitCode, 0);
  ASSERT_EQ(chmod((copy.scratch.Path() + "/bbs").c_str(), 0711), 0);
  const CheckRun run = RunChecker("--user nobody " + copy.door);
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("/CHATS: user nobody cannot look up "), std::string::npos) << run.output;
}

// A record that another user made first in a directory that others may fill is one
// the door never writes into: named, with its owner.
TEST(DoorCheck, ARecordOfAnotherUserInASharedDirectoryIsNamed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user (nobody)";
  const DoorCopy copy;
  copy.scratch.MakeDir("shared");
  const std::string shared = copy.scratch.Path() + "/shared";
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  copy.scratch.Write("shared/pages.log", "");
  ASSERT_EQ(chmod((shared + "/pages.log").c_str(), 0666), 0);
  copy.SetConfig("PAGELOG " + shared + "/pages.log\r\n" + copy.Config());
  EXPECT_EQ(RunChecker(copy.door).exitCode, 0);
  ASSERT_EQ(chown((shared + "/pages.log").c_str(), 65534, 65534), 0);
  const CheckRun run = RunChecker(copy.door);
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("/PAGES.LOG: the door cannot write " + shared + "/pages.log: it belongs to another user"),
            std::string::npos)
      << run.output;
}

// The directories the door writes nothing into: one that every user may write without
// the sticky bit, and in a sticky one that another user made first, that user's link.
TEST(DoorCheck, ADirectoryTheDoorDoesNotWriteIntoIsNamed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a directory and a link of another user (nobody)";
  struct Setup {
    const char* name;
    std::function<std::string(const DoorCopy&)> arrange;  // the configuration's new first line
    const char* want;
  };
  const Setup setups[] = {
      {"a chat log in a directory open to all",
       [](const DoorCopy& copy) {
         copy.scratch.MakeDir("open");
         chmod((copy.scratch.Path() + "/open").c_str(), 0777);
         return "LOGFILE " + copy.scratch.Path() + "/open/chat.log";
       },
       "/open: every user may write it and it has no sticky bit"},
      {"transcripts in a directory open to all",
       [](const DoorCopy& copy) {
         copy.scratch.MakeDir("chats");
         chmod((copy.scratch.Path() + "/chats").c_str(), 0777);
         return "TRANSCRIPT " + copy.scratch.Path() + "/chats";
       },
       "/chats: every user may write it and it has no sticky bit"},
      {"a planted link in a sticky directory of its maker",
       [](const DoorCopy& copy) {
         const std::string planted = copy.scratch.Path() + "/tovak-nodes";
         copy.scratch.MakeDir("tovak-nodes");
         chmod(planted.c_str(), 01777);
         chown(planted.c_str(), 65534, 65534);
         symlink((copy.scratch.Path() + "/victim").c_str(), (planted + "/CHAT.LOG").c_str());
         lchown((planted + "/CHAT.LOG").c_str(), 65534, 65534);
         return "PAGELOG " + planted + "/CHAT.LOG";
       },
       "/CHAT.LOG: it is a link of another user (owner nobody"},
  };
  for (const Setup& setup : setups) {
    SCOPED_TRACE(setup.name);
    const DoorCopy copy;
    copy.SetConfig(setup.arrange(copy) + "\r\n" + copy.Config());
    const CheckRun run = RunChecker(copy.door);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find(setup.want), std::string::npos) << run.output;
  }
}

TEST(DoorCheckCommandLine, OneDirectoryAtMost) { EXPECT_EQ(RunChecker("a b").exitCode, 2); }

}  // namespace
