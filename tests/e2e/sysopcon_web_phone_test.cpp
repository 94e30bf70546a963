// Answering a page from a phone, in a real browser (headless Chromium) at a phone's
// sizes against a real door paging through the console. The view made for a phone: the
// list with the ringing door on top, the alert's URL opening that door ready to answer,
// one tap to answer and type at once (nothing typed lost), the chat as a conversation
// both ways with umlauts, its text and its targets large enough, no sideways scrolling
// upright or turned, "Chat beenden". The exact 80 x 25 view one tap away: a desk browser
// sees the paging row ring, the phone takes the door on it, answers and chats on its
// line and buttons, a second browser only watches and is told who holds the door; away
// set on the phone is the console's; all 80 columns without scrolling sideways.

#include <unistd.h>

#include <cstdlib>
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

// JavaScript: true when the page scrolls no way sideways.
constexpr const char* kNoSidewaysScroll =
    "document.documentElement.scrollWidth <= window.innerWidth && document.body.scrollWidth <= window.innerWidth";

// JavaScript: the visible buttons and fields of the page smaller than a finger (44 x 44
// CSS px), as "id-or-text WxH" apart by blanks; empty when there is none.
constexpr const char* kSmallTargets = R"(
  [...document.querySelectorAll('button, input, [role=button]')].filter((target) => {
    const box = target.getBoundingClientRect();
    return box.width > 0 && box.height > 0 && getComputedStyle(target).visibility !== 'hidden' &&
           (box.width < 44 || box.height < 44);
  }).map((target) => (target.id || target.textContent.trim()) + ' ' + Math.round(target.getBoundingClientRect().width) +
         'x' + Math.round(target.getBoundingClientRect().height)).join(' '))";

// JavaScript: the smallest font size (CSS px) of the elements that `selector` finds.
std::string SmallestFont(const std::string& selector) {
  return "String(Math.min(...[...document.querySelectorAll('" + selector +
         "')].map((e) => parseFloat(getComputedStyle(e).fontSize))))";
}

// Where a screenshot for README goes too, when PHONE_SHOTS names a directory.
void KeepShot(Browser& browser, const std::string& tab, const std::string& dir, const std::string& name) {
  browser.Screenshot(tab, dir + "/" + name);
  if (const char* shots = std::getenv("PHONE_SHOTS")) browser.Screenshot(tab, std::string(shots) + "/" + name);
}

TEST(SysopConsoleWeb, ThePhoneViewAnswersFromTheAlertAndChats) {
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

  // A phone on the list before the call; the console names it by what it is.
  browser.Open("list", 390, 844, true);
  browser.Goto("list", base);
  LogIn(browser, "list");
  ASSERT_TRUE(browser.WaitFor("list", "document.getElementById('list').innerText.includes('Warte auf einen Anruf')"));
  EXPECT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees("Chrome auf Linux (127.0.0.1) ist da"); })) << rig.Dump();
  EXPECT_FALSE(rig.ConsoleSees("Browser 1"));
  // The terminal's "q: Ende" is the terminal's own.
  EXPECT_TRUE(rig.ConsoleSees("q: Ende"));
  ASSERT_TRUE(browser.WaitFor("list", PageRow(25) + ".includes('abwesend')"));
  EXPECT_EQ(browser.Eval("list", PageRow(25) + ".includes('Ende')"), "false");

  // A second door that waits for its caller, then the one that pages: it rings on top,
  // its whole reason in the row, one "Annehmen".
  DoorRun& second = rig.StartDoor({"DOOR_NODE=5"});
  DoorRun& door = rig.StartDoor({"DOOR_NODE=3"});
  const std::string reason = "Frage zum Upload-Verh\x84ltnis und zur Ratio";
  const std::string reasonUtf8 = "Frage zum Upload-Verh\u00e4ltnis und zur Ratio";
  PageTheConsole(rig, door, reason);
  ASSERT_TRUE(browser.WaitFor("list", "document.querySelector('.door.ringing') !== null"))
      << browser.Eval("list", "document.body.innerText");
  EXPECT_EQ(browser.Eval("list", "document.querySelector('#list .door').dataset.door === "
                                 "document.querySelector('.door.ringing').dataset.door"),
            "true")
      << "the ringing door on top";
  EXPECT_EQ(browser.Eval("list", "document.querySelector('.door.ringing .why').textContent"), reasonUtf8);
  EXPECT_NE(browser.Eval("list", "document.querySelector('.door.ringing .who').textContent").find("Knoten 3"),
            std::string::npos);
  EXPECT_NE(browser.Eval("list", "document.querySelector('.door.ringing .what').textContent").find("ruft"),
            std::string::npos);
  EXPECT_EQ(browser.Eval("list", "String(document.querySelectorAll('#list .door').length)"), "2");
  EXPECT_EQ(browser.Eval("list", "String([...document.querySelectorAll('button')].filter((b) => "
                                 "b.textContent === 'Annehmen' && b.getBoundingClientRect().height > 0).length)"),
            "1");
  EXPECT_EQ(browser.Eval("list", kSmallTargets), "");
  EXPECT_GE(std::stod(browser.Eval("list", SmallestFont("#list .door div"))), 16.0);
  EXPECT_EQ(browser.Eval("list", kNoSidewaysScroll), "true");
  KeepShot(browser, "list", dir, "phone-list.png");

  // The terminal (25 rows) looks at the ringing door and holds it.
  rig.Console().Process().Type("3");
  ASSERT_TRUE(rig.WaitFor([&] { return rig.ConsoleSees("DER SYSOP WIRD GERUFEN"); })) << rig.Dump();

  // The alert's URL opens that door, ready to answer: one tap answers, and what is typed
  // at once reaches the caller whole.
  ASSERT_TRUE(rig.WaitFor([&] { return ReadAll(urls).find('\n') != std::string::npos; })) << rig.Dump();
  const std::string url = ReadAll(urls).substr(0, ReadAll(urls).find('\n'));
  browser.Open("phone", 390, 844, true);
  browser.Goto("phone", url);
  LogIn(browser, "phone");
  ASSERT_TRUE(browser.WaitFor("phone", "document.body.dataset.view === 'door' && "
                                       "document.getElementById('answer').getBoundingClientRect().height > 0"))
      << browser.Eval("phone", "document.body.innerText");
  browser.Tap("phone", "#answer");
  EXPECT_EQ(browser.Eval("phone", "document.activeElement.id"), "say") << "the keyboard is open";
  browser.Type("phone", "Hallo Erika");
  // The terminal is told in its own rows who holds its door now.
  EXPECT_TRUE(rig.WaitFor([&] {
    return rig.Console().Shown().Row(25).find("Knoten 3: h\u00e4lt Chrome auf Linux (127.0.0.1), Enter") !=
           std::string::npos;
  })) << rig.Dump();
  ASSERT_TRUE(rig.WaitFor([&] { return door.CallerScreen().Text(kPaneColumn, kSysopRow, 11) == "Hallo Erika"; }))
      << rig.Dump();
  EXPECT_TRUE(browser.WaitFor("phone", "document.getElementById('say').value === ''"));
  const std::string enter = "document.getElementById('say').dispatchEvent(new KeyboardEvent('keydown', "
                            "{key: 'Enter', bubbles: true, cancelable: true})); true";
  browser.Eval("phone", enter);
  browser.Type("phone", "Sch\u00f6ne Gr\u00fc\u00dfe");
  ASSERT_TRUE(rig.WaitFor([&] { return door.CallerScreen().Text(kPaneColumn, kSysopRow + 1, 12) == "Sch\u00f6ne Gr\u00fc\u00dfe"; }))
      << rig.Dump();
  EXPECT_EQ(door.CallerScreen().Byte(kPaneColumn + 3, kSysopRow + 1), 0x94) << "the umlaut in code page 437";
  EXPECT_EQ(door.CallerScreen().Byte(kPaneColumn + 10, kSysopRow + 1), 0xe1);

  // The caller's answer comes as the caller's line, the sysop's lines apart from it.
  door.Remote().Send("Sch\x94n, danke!");
  ASSERT_TRUE(browser.WaitFor("phone", "[...document.querySelectorAll('.msg.caller')].some((m) => "
                                       "m.textContent === 'Sch\u00f6n, danke!')"))
      << browser.Eval("phone", "document.getElementById('messages').innerText");
  EXPECT_EQ(browser.Eval("phone", "[...document.querySelectorAll('.msg.sysop')].map((m) => m.textContent).join('|')"),
            "Hallo Erika|Sch\u00f6ne Gr\u00fc\u00dfe");
  EXPECT_NE(browser.Eval("phone", "getComputedStyle(document.querySelector('.msg.sysop')).textAlign + "
                                  "document.querySelector('.msg.sysop').getBoundingClientRect().right"),
            browser.Eval("phone", "getComputedStyle(document.querySelector('.msg.caller')).textAlign + "
                                  "document.querySelector('.msg.caller').getBoundingClientRect().right"));
  EXPECT_GE(std::stod(browser.Eval("phone", SmallestFont(".msg, #say"))), 16.0);
  EXPECT_EQ(browser.Eval("phone", kSmallTargets), "");
  KeepShot(browser, "phone", dir, "phone-chat.png");

  // No sideways scrolling on the small phones and the large ones, upright and turned.
  const int sizes[][2] = {{320, 568}, {390, 844}, {430, 932}, {568, 320}, {844, 390}, {932, 430}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
    for (const char* tab : {"phone", "list"}) {
      browser.Resize(tab, size[0], size[1]);
      EXPECT_TRUE(browser.WaitFor(tab, "window.innerWidth === " + std::to_string(size[0])));
      EXPECT_EQ(browser.Eval(tab, kNoSidewaysScroll), "true") << tab;
      EXPECT_EQ(browser.Eval(tab, kSmallTargets), "") << tab;
    }
  }
  browser.Screenshot("phone", dir + "/phone-chat-landscape.png");
  browser.Resize("phone", 390, 844);
  browser.Resize("list", 390, 844);

  // The exact 80 x 25 screen is one tap away, with the chat in its panes, and back.
  browser.Tap("phone", "#layout");
  ASSERT_TRUE(browser.WaitFor("phone", "document.body.dataset.layout === 'screen'"));
  EXPECT_TRUE(browser.WaitFor("phone", PageRow(kSysopRow) + ".includes('Hallo Erika')")) << browser.Eval("phone", PageRow(kSysopRow));
  EXPECT_GE(std::stod(browser.Eval("phone", "document.querySelector('.xterm-screen').getBoundingClientRect().width")),
            300.0);
  EXPECT_EQ(browser.Eval("phone", kNoSidewaysScroll), "true");
  browser.Tap("phone", "#layout");
  ASSERT_TRUE(browser.WaitFor("phone", "document.body.dataset.layout === 'list'"));

  // "Chat beenden" ends the chat and the call; the phone is back on the list.
  browser.Tap("phone", "#end-chat");
  EXPECT_TRUE(rig.WaitFor([&] { return door.CallerSees("ToVAK ChAt V0.2"); })) << rig.Dump();
  EXPECT_EQ(door.Process().Wait(kTimeout), 0) << rig.Dump();
  EXPECT_TRUE(browser.WaitFor("phone", "document.body.dataset.view === 'overview'"));

  // The other door pages; "Annehmen" on the list answers it, and "Knoten 5 ruft" leaves
  // the note with the page.
  PageTheConsole(rig, second, "Noch eine Frage");
  ASSERT_TRUE(browser.WaitFor("list", "document.getElementById('status').textContent.includes('Knoten 5 ruft')"))
      << browser.Eval("list", "document.getElementById('status').textContent");
  browser.Tap("list", "#list-answer");
  ASSERT_TRUE(rig.WaitFor([&] { return second.CallerSees("HANS MEIER"); })) << rig.Dump();
  EXPECT_TRUE(browser.WaitFor("list", "document.body.dataset.view === 'door' && "
                                      "!document.getElementById('status').textContent.includes('ruft')"))
      << browser.Eval("list", "document.getElementById('status').textContent");
  EXPECT_TRUE(rig.WaitFor([&] { return !rig.ConsoleSees("ruft"); })) << rig.Dump();
  second.Remote().Send("\x1b");
  EXPECT_EQ(second.Process().Wait(kTimeout), 0) << rig.Dump();

  rig.Console().Process().Type("q");
  EXPECT_EQ(rig.Console().Process().Wait(kTimeout), 0);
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
  // The exact 80 x 25 view, one tap away from the list.
  browser.Tap("phone", "#layout");
  ASSERT_TRUE(browser.WaitFor("phone", "document.body.dataset.layout === 'screen'"));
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
  ASSERT_TRUE(browser.WaitFor("desk", "document.getElementById('status').textContent.includes('h\u00e4lt: Chrome auf Linux (127.0.0.1)')"))
      << browser.Eval("desk", "document.getElementById('status').textContent");

  // Enter on the watching browser takes the door over, the phone then watches and is
  // told; the phone takes it back.
  browser.Eval("desk", "send('K\\r'); true");
  ASSERT_TRUE(browser.WaitFor("phone", "document.getElementById('status').textContent.includes('h\u00e4lt: Chrome auf Linux (127.0.0.1)')"))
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
