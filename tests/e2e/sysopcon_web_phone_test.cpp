// Answering a page from a phone: a real door pages through the console, a real browser
// (headless Chromium) logs in to the console's web front and sees the paging row ring,
// a phone-sized one opens the alert's URL, takes the door, answers and chats on the
// page's line and buttons (an umlaut arrives as code page 437), sees the caller's
// answer, and ends the chat with ESC; a second browser meanwhile only watches, is told
// who holds the door and goes back; away set on the phone is the console's. The phone shows all 80 columns without scrolling sideways.

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/e2e/browser.h"
#include "tests/e2e/sysopcon_web_fixture.h"

namespace e2e {
namespace {

constexpr int kPaneColumn = 3;
constexpr int kSysopRow = 3;
constexpr int kUserRow = 14;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// JavaScript: row `row` (1-based) of the page's terminal as text.
std::string PageRow(int row) {
  return "term.buffer.active.getLine(" + std::to_string(row - 1) + ").translateToString(true)";
}

std::string JsText(std::string_view text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("\\'") : std::string(1, c);
  return out + "'";
}

// Logs in on the login page that `tab` shows and waits for the console's page.
void LogIn(Browser& browser, const std::string& tab) {
  ASSERT_TRUE(browser.WaitFor(tab, "document.getElementById('passphrase')"));
  browser.Eval(tab, "document.getElementById('passphrase').value = " + JsText(kPassphrase) +
                        "; document.getElementById('login').submit(); true");
  ASSERT_TRUE(browser.WaitFor(tab, "typeof term !== 'undefined' && document.body.dataset.view"))
      << browser.Eval(tab, "document.body.innerText");
}

TEST(SysopConsoleWeb, AnswerAPageFromAPhone) {
  if (ChromiumPath().empty()) {
    if (geteuid() != 0) GTEST_SKIP() << "chromium is not installed (apt-get install chromium)";
    FAIL() << "chromium is not installed; scripts/common.sh installs it";
  }
  ConsoleRig rig;
  const std::string dir = rig.SocketDir();
  const std::string hash = dir + "/passphrase";
  SetPassphrase(hash, kPassphrase);
  const std::string urls = dir + "/urls";
  const std::string alert = dir + "/alert.sh";
  std::ofstream(alert) << "#!/bin/sh\n[ \"$1\" = page ] && echo \"$SYSOPCON_URL\" >> " << urls << "\nexit 0\n";
  std::filesystem::permissions(alert, std::filesystem::perms::owner_all);
  const int port = FreePort();
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
  rig.StartConsole({"--web", "127.0.0.1:" + std::to_string(port), "--web-passphrase", hash, "--alert", alert});
  Browser browser([&] { rig.WaitFor([] { return true; }, std::chrono::milliseconds(0)); });

  // A browser on the overview before the call.
  browser.Open("desk", 1280, 800, false);
  browser.Goto("desk", base);
  LogIn(browser, "desk");
  ASSERT_TRUE(browser.WaitFor("desk", PageRow(4) + ".includes('Warte auf einen Anruf')"));
  EXPECT_EQ(browser.Eval("desk", "document.title"), "sysopcon");

  // The door pages: the page rings, its title and icon tell, the row stands out.
  DoorRun& door = rig.StartDoor({"DOOR_NODE=3"});
  PageTheConsole(rig, door, "Chat bitte");
  ASSERT_TRUE(browser.WaitFor("desk", PageRow(4) + ".includes('ruft') && " + PageRow(4) + ".includes('Chat bitte')"))
      << browser.Eval("desk", PageRow(4));
  EXPECT_TRUE(browser.WaitFor("desk", "Number(document.body.dataset.rings) >= 1"));
  EXPECT_TRUE(browser.WaitFor("desk", "document.title === '(1) Ruf \u2013 sysopcon'"))
      << browser.Eval("desk", "document.title");
  EXPECT_EQ(browser.Eval("desk", "document.getElementById('icon').getAttribute('href')"), "/favicon-ring.svg");
  EXPECT_EQ(browser.Eval("desk", "term.buffer.active.getLine(3).getCell(5).isInverse() !== 0"), "true");

  // The alert named the console's URL for that door; on a phone it opens the door
  // after the login.
  ASSERT_TRUE(rig.WaitFor([&] { return ReadAll(urls).find('\n') != std::string::npos; })) << rig.Dump();
  const std::string url = ReadAll(urls).substr(0, ReadAll(urls).find('\n'));
  EXPECT_EQ(url, base + "?door=1-" + std::to_string(door.Process().Pid())) << "the door's serial and process";
  browser.Open("phone", 390, 844, true);
  browser.Goto("phone", url);
  LogIn(browser, "phone");
  ASSERT_TRUE(browser.WaitFor("phone", "document.body.dataset.view === 'door'"));
  EXPECT_NE(browser.Eval("phone", "document.getElementById('status').textContent").find("Knoten 3"), std::string::npos);
  ASSERT_TRUE(browser.WaitFor("phone", PageRow(5) + ".length > 0 || " + PageRow(20) + ".length > 0"));

  // The whole 80 x 25 screen in the phone's width: no sideways scrolling, the terminal
  // inside the viewport, readable size; the screenshot is the viewport's.
  EXPECT_EQ(browser.Eval("phone", "document.documentElement.scrollWidth <= window.innerWidth"), "true");
  EXPECT_EQ(browser.Eval("phone", "window.innerWidth"), "390");
  const std::string right = browser.Eval("phone", "document.querySelector('.xterm-screen').getBoundingClientRect().right");
  EXPECT_LE(std::stod(right), 390.5);
  EXPECT_GE(std::stod(right), 300.0) << "the screen uses the width";
  const std::string shot = dir + "/phone.png";
  browser.Screenshot("phone", shot);
  const std::string png = ReadAll(shot);
  ASSERT_GT(png.size(), 24u);
  const auto width = (static_cast<unsigned char>(png[16]) << 24) | (static_cast<unsigned char>(png[17]) << 16) |
                     (static_cast<unsigned char>(png[18]) << 8) | static_cast<unsigned char>(png[19]);
  EXPECT_EQ(width, 390);

  // The phone takes the door; the other browser watches it and is told who holds it.
  browser.Eval("phone", "document.getElementById('take').click(); true");
  ASSERT_TRUE(browser.WaitFor("phone", "document.getElementById('status').textContent.includes('\u00fcbernommen')"));
  browser.Goto("desk", url);
  ASSERT_TRUE(browser.WaitFor("desk", "document.getElementById('status').textContent.includes('h\u00e4lt: Browser')"))
      << browser.Eval("desk", "document.getElementById('status').textContent");

  // Enter on the watching browser takes the door over, the phone then watches and is
  // told; the phone takes it back.
  browser.Eval("desk", "send('K\\r'); true");
  ASSERT_TRUE(browser.WaitFor("phone", "document.getElementById('status').textContent.includes('h\u00e4lt: Browser')"))
      << browser.Eval("phone", "document.getElementById('status').textContent");
  EXPECT_TRUE(browser.WaitFor("desk", "document.getElementById('status').textContent.includes('\u00fcbernommen')"));
  EXPECT_NE(browser.Eval("phone", "document.getElementById('status').textContent").find("h\u00e4lt ihn jetzt"),
            std::string::npos);
  browser.Eval("phone", "document.getElementById('take').click(); true");
  ASSERT_TRUE(browser.WaitFor("phone", "document.getElementById('status').textContent.includes('\u00fcbernommen')"));

  // The answer and the chat, typed on the phone's line.
  browser.Eval("phone", "document.getElementById('line').focus(); true");
  browser.Type("phone", "j");
  ASSERT_TRUE(rig.WaitFor([&] { return door.CallerSees("HANS MEIER"); })) << rig.Dump();
  browser.Type("phone", "Moin \u00e4");
  ASSERT_TRUE(rig.WaitFor([&] { return door.CallerScreen().Text(kPaneColumn, kSysopRow, 6) == "Moin \u00e4"; }))
      << rig.Dump();
  EXPECT_EQ(door.CallerScreen().Byte(kPaneColumn + 5, kSysopRow), 0x84) << "the umlaut in code page 437";
  // The watching browser's keys go nowhere.
  browser.Eval("desk", "send('Kxy'); true");
  rig.WaitFor([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(door.CallerScreen().Text(kPaneColumn, kSysopRow, 8), "Moin \u00e4  ");

  // The caller's answer reaches both pages.
  door.Remote().Send("Hallo Sysop");
  for (const char* tab : {"phone", "desk"}) {
    EXPECT_TRUE(browser.WaitFor(tab, PageRow(kUserRow) + ".substr(" + std::to_string(kPaneColumn - 1) +
                                         ", 11) === 'Hallo Sysop'"))
        << tab << ": " << browser.Eval(tab, PageRow(kUserRow));
  }

  // The watching browser goes back to the overview; the phone still holds the door.
  browser.Eval("desk", "document.getElementById('back').click(); true");
  EXPECT_TRUE(browser.WaitFor("desk", "document.body.dataset.view === 'overview'"));
  EXPECT_TRUE(browser.WaitFor("desk", PageRow(4) + ".includes('Chat')"));

  // ESC on the phone ends the chat and the call; the page comes back to the overview.
  browser.Eval("phone", "document.querySelector('button[data-key=escape]').click(); true");
  EXPECT_TRUE(rig.WaitFor([&] { return door.CallerSees("ToVAK ChAt V0.2"); })) << rig.Dump();
  EXPECT_EQ(door.Process().Wait(kTimeout), 0) << rig.Dump();
  EXPECT_TRUE(browser.WaitFor("phone", "document.body.dataset.view === 'overview'"));

  // Away from the phone is away for the whole console, and back again.
  browser.Eval("phone", "document.getElementById('away').click(); true");
  EXPECT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees("ABWESEND"); })) << rig.Dump();
  EXPECT_TRUE(browser.WaitFor("desk", "document.getElementById('status').textContent.includes('ABWESEND')"));
  browser.Eval("phone", "document.getElementById('away').click(); true");
  EXPECT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees("Wieder da"); })) << rig.Dump();

  rig.Console().Process().Type("q");
  EXPECT_EQ(rig.Console().Process().Wait(kTimeout), 0);
}

}  // namespace
}  // namespace e2e
