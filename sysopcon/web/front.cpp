#include "sysopcon/web/front.h"

#include <algorithm>
#include <map>
#include <vector>

#include "sysopcon/console_loop.h"
#include "sysopcon/door_numbers.h"
#include "sysopcon/door_screen.h"
#include "sysopcon/doors.h"
#include "sysopcon/overview.h"
#include "sysopcon/sysop_terminal.h"
#include "sysopcon/web/message_kinds.h"
#include "sysopcon/web/phone_view.h"
#include "terminal/cp437.h"
#include "terminal/key_decode.h"
#include "terminal/utf8.h"

namespace {

constexpr char kEscape = 27;
constexpr int kScanUp = 72;
constexpr int kScanDown = 80;
constexpr long long kMinuteMs = 60000;
// The overview's first door row and how many door rows it has (as overview.cpp draws).
constexpr int kFirstDoorRow = 4;
constexpr int kDoorRows = 19;

struct Browser {
  int id = 0;
  std::string name;       // "Chrome auf Android (192.0.2.7)", as the page names itself
  std::string address;
  bool watching = false;  // a door's screen, else the overview
  int watched = 0;        // its serial
  int selected = 0;
  DoorScreen shown;       // what the page shows of the door
  bool redraw = true;     // the view is drawn anew
  std::string overview;   // the overview last sent
  std::string status;     // the status last sent
  KeyDecoder keys;
  NumberEntry typed;  // digits typed at the overview
  long long rungMs = -1000;  // its last ring
  std::string doors;         // the doors' list last sent
  int chatDoor = 0;          // the door whose chat lines were sent, and up to which revision
  std::uint64_t chatSeen = 0;
};

struct State {
  WebSetup setup;
  std::string baseUrl;
  std::map<int, Browser> browsers;
  long long lastTickMs = 0;
  bool statusDirty = false;
  std::vector<WebEvent> events;  // heard during the loop's wait, taken after it
};
State state;

void Send(const Browser& browser, char kind, const std::string& text) { WebServerSend(browser.id, kind + text); }

std::string Json(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      static const char* const kHex = "0123456789abcdef";
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The overview's terminal bytes as UTF-8: on a terminal without UTF-8 the console's own
// text comes in code page 437 glyphs.
std::string AsUtf8(const std::string& bytes) {
  if (SysopTerminalUtf8()) return bytes;
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
      continue;
    }
    char encoded[4];
    out.append(encoded, static_cast<std::size_t>(EncodeUtf8(Cp437ToUnicode(byte), encoded)));
  }
  return out;
}

// A page or the door's bell rings in the page, at most once a second as on the terminal.
void Ring(Browser& browser, long long nowMs) {
  if (nowMs - browser.rungMs < 1000) return;
  browser.rungMs = nowMs;
  Send(browser, web_kind::kRing, std::string());
}

bool Holds(const Browser& browser) { return browser.watching && ConsoleHolder(browser.watched) == browser.id; }

std::string StatusOf(const Browser& browser) {
  int paging = 0;
  for (int i = 0; i < DoorsCount(); ++i) paging += DoorAt(i).phase == CallPhase::Paging ? 1 : 0;
  std::string status = "{\"away\":" + std::string(ConsoleAway() ? "true" : "false") +
                       ",\"paging\":" + std::to_string(paging) + ",\"note\":" + Json(ConsoleNoteText());
  const int index = browser.watching ? DoorIndex(browser.watched) : -1;
  if (index < 0) return status + ",\"view\":\"overview\"}";
  const Door& door = DoorAt(index);
  return status + ",\"view\":\"door\",\"id\":" + std::to_string(door.serial) + ",\"node\":" + Json(door.node) + ",\"caller\":" + Json(door.caller) +
         ",\"mine\":" + (Holds(browser) ? "true" : "false") + ",\"holder\":" + Json(ConsoleHolderName(door.serial)) + "}";
}

void Draw(Browser& browser, long long nowMs) {
  const int index = browser.watching ? DoorIndex(browser.watched) : -1;
  if (browser.watching && index < 0) {
    browser.watching = false;
    browser.redraw = true;
  }
  if (browser.selected >= DoorsCount()) browser.selected = DoorsCount() > 0 ? DoorsCount() - 1 : 0;
  std::string out;
  if (index >= 0) {
    const Door& door = DoorAt(index);
    if (browser.redraw) {
      out = "\x1b[0m\x1b[2J\x1b[?25h";
      DoorScreenUnknown(browser.shown);
      browser.shown.bells = door.screen.bells;
    }
    DoorScreenDraw(door.screen, browser.shown, true, out);
    if (DoorScreenTakeBell(door.screen, browser.shown)) Ring(browser, nowMs);
  } else {
    std::string drawn;
    OverviewDraw({ConsoleSocketPath(), ConsoleAway(), browser.selected, ConsoleNoteText(), nowMs, true}, drawn);
    if (browser.redraw || drawn != browser.overview) {
      out = (browser.redraw ? "\x1b[0m\x1b[2J\x1b[H" : "") + AsUtf8(drawn);
      browser.overview = std::move(drawn);
    }
  }
  browser.redraw = false;
  if (!out.empty()) Send(browser, web_kind::kScreen, out);
  // The list and the chat as text, for the page's views made for a phone.
  std::string doors = PhoneDoorsJson(nowMs);
  if (doors != browser.doors) {
    browser.doors = std::move(doors);
    Send(browser, web_kind::kDoors, browser.doors);
  }
  if (index >= 0) {
    const std::string chat = PhoneChatJson(DoorAt(index), browser.chatDoor, browser.chatSeen);
    if (!chat.empty()) Send(browser, web_kind::kChat, chat);
  }
  std::string status = StatusOf(browser);
  if (status != browser.status) {
    browser.status = status;
    Send(browser, web_kind::kStatus, status);
  }
}

void Back(Browser& browser) {
  if (browser.watching) ConsoleRelease(browser.watched, browser.id);
  browser.watching = false;
  browser.redraw = true;
}

void Show(Browser& browser, int index, bool take) {
  const Door& door = DoorAt(index);
  if (browser.watching && browser.watched != door.serial) Back(browser);
  browser.watching = true;
  browser.watched = door.serial;
  browser.selected = index;
  browser.redraw = true;
  if (take) {
    DoorsSeen(door.serial);
    ConsoleTake(door.serial, browser.id, browser.name);
  }
}

// The keys of the overview, as the terminal's: a row's number (Enter after it when
// another row's number begins with it) or Enter takes, the blank watches, the arrows
// choose, a is away.
void OverviewKeys(Browser& browser, const std::string& keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto key = static_cast<unsigned char>(keys[i]);
    if (key == 0) {
      if (++i >= keys.size()) break;
      const auto scan = static_cast<unsigned char>(keys[i]);
      browser.typed.digits.clear();
      if (scan == kScanUp && browser.selected > 0) --browser.selected;
      if (scan == kScanDown && browser.selected + 1 < DoorsCount()) ++browser.selected;
      continue;
    }
    // A row is taken by its number, as at the terminal.
    std::vector<int> numbers;
    for (int d = 0; d < DoorsCount(); ++d) numbers.push_back(DoorAt(d).number);
    int number = 0;
    const NumberStep step = NumberKey(browser.typed, static_cast<char>(key), numbers, number);
    if (step == NumberStep::Take) {
      Show(browser, static_cast<int>(std::find(numbers.begin(), numbers.end(), number) - numbers.begin()), true);
    } else if (step != NumberStep::None) {
      // A digit that waits for more, or a number whose row has gone.
    } else if (key == '\r' && browser.selected < DoorsCount()) {
      Show(browser, browser.selected, true);
    } else if (key == ' ' && browser.selected < DoorsCount()) {
      Show(browser, browser.selected, false);
    } else if (key == 'a' || key == 'A') {
      ConsoleSetAway(!ConsoleAway());
    }
    if (browser.watching) {
      if (Holds(browser)) DoorsSendKeys(browser.watched, std::string_view(keys).substr(i + 1));
      return;
    }
  }
}

void DoorKeys(Browser& browser, const std::string& keys) {
  std::string toDoor;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const char key = keys[i];
    if (key == 0) {
      toDoor += key;
      if (i + 1 < keys.size()) toDoor += keys[++i];
      continue;
    }
    if (key == kOverviewKey) {
      if (Holds(browser)) DoorsSendKeys(browser.watched, toDoor);
      Back(browser);
      OverviewKeys(browser, keys.substr(i + 1));
      return;
    }
    if (!Holds(browser) && key == '\r') {
      DoorsSeen(browser.watched);
      ConsoleTake(browser.watched, browser.id, browser.name);
      continue;
    }
    toDoor += key;
  }
  if (Holds(browser)) DoorsSendKeys(browser.watched, toDoor);
}

// A door by the URL's node: the newest one there.
int DoorOfNode(const std::string& node) {
  for (int i = DoorsCount(); i-- > 0;) {
    if (DoorAt(i).node == node) return i;
  }
  return -1;
}

void Command(Browser& browser, const std::string& command) {
  const std::size_t blank = command.find(' ');
  const std::string verb = command.substr(0, blank);
  const std::string argument = blank == std::string::npos ? std::string() : command.substr(blank + 1);
  if (verb == web_command::kTakeCommand) {
    if (browser.watching && DoorIndex(browser.watched) >= 0) {
      Show(browser, DoorIndex(browser.watched), true);
    } else if (browser.selected < DoorsCount()) {
      Show(browser, browser.selected, true);
    }
  } else if (verb == web_command::kWatchCommand && !browser.watching && browser.selected < DoorsCount()) {
    Show(browser, browser.selected, false);
  } else if (verb == web_command::kBackCommand) {
    Back(browser);
  } else if (verb == web_command::kAwayCommand) {
    ConsoleSetAway(!ConsoleAway());
  } else if (verb == web_command::kRowCommand && !browser.watching) {
    // A tap on a row of the overview chooses that door.
    const int first = browser.selected >= kDoorRows ? browser.selected - kDoorRows + 1 : 0;
    const int index = first + std::atoi(argument.c_str()) - kFirstDoorRow;
    if (index >= 0 && index < DoorsCount()) browser.selected = index;
  } else if (verb == web_command::kShowCommand || verb == web_command::kAnswerCommand) {
    // A door of the list by its serial; answering takes it and answers its page.
    const int index = DoorIndex(std::atoi(argument.c_str()));
    if (index < 0) return;
    Show(browser, index, verb == web_command::kAnswerCommand);
    if (verb == web_command::kAnswerCommand && DoorAt(index).phase == CallPhase::Paging) DoorsSendKeys(browser.watched, "\r");
  } else if (verb == web_command::kNameCommand) {
    const std::string label = PhoneFrontLabel(argument);
    const bool first = browser.name.empty();
    browser.name = (label.empty() ? "Browser" : label) + " (" + browser.address + ")";
    if (first) ConsoleNote("Web: " + browser.name + " ist da");
  } else if (verb == web_command::kOpenCommand) {
    const int index = DoorOfNode(argument);
    if (index >= 0) Show(browser, index, false);
  }
}

void Message(Browser& browser, const std::string& text) {
  if (text.empty()) return;
  if (browser.name.empty() && text.rfind(std::string(1, web_kind::kCommand) + web_command::kNameCommand, 0) != 0) {
    Command(browser, web_command::kNameCommand);
  }
  if (text[0] == web_kind::kCommand) {
    Command(browser, text.substr(1));
    return;
  }
  if (text[0] != web_kind::kKeys) return;
  // Each message is whole: a lone ESC at its end is the Esc key.
  std::string keys;
  KeyDecodeText(browser.keys, std::string_view(text).substr(1), keys);
  if (browser.watching) {
    DoorKeys(browser, keys);
  } else {
    OverviewKeys(browser, keys);
  }
}

// The server's handler: what browsers did waits for the round, which takes it after
// the wait (the doors' table stays as it is while the loop waits).
void Heard(WebEvent event) {
  state.events.push_back(std::move(event));
  LoopWake();
}

void FrontReady(long long nowMs) {
  if (state.events.empty()) return;
  std::vector<WebEvent> events;
  events.swap(state.events);
  for (WebEvent& event : events) {
    switch (event.kind) {
      case WebEvent::Kind::Opened: {
        Browser& browser = state.browsers[event.id];
        browser.id = event.id;
        browser.address = event.text;
        KeyDecodeStart(browser.keys, true);
        DoorScreenStart(browser.shown);
        break;
      }
      case WebEvent::Kind::Message: {
        const auto found = state.browsers.find(event.id);
        if (found != state.browsers.end()) Message(found->second, event.text);
        break;
      }
      case WebEvent::Kind::Closed: {
        const auto found = state.browsers.find(event.id);
        if (found == state.browsers.end()) break;
        const std::string name = found->second.name;
        Back(found->second);
        state.browsers.erase(found);
        if (!name.empty()) ConsoleNote("Web: " + name + " ist gegangen");
        break;
      }
      case WebEvent::Kind::Log:
        ConsoleNote("Web: " + event.text);
        break;
    }
  }
  for (auto& [id, browser] : state.browsers) Draw(browser, nowMs);
}

void FrontNews(const std::vector<DoorNews>& news, long long nowMs) {
  for (const DoorNews& item : news) {
    if (item.kind == DoorNews::Kind::Event && item.event == "page" && !ConsoleAway()) {
      for (auto& [id, browser] : state.browsers) Ring(browser, nowMs);
    }
  }
  state.statusDirty = true;
}

void FrontFlush(long long nowMs) {
  if (state.browsers.empty()) return;
  const bool tick = nowMs / 1000 != state.lastTickMs / 1000;
  state.lastTickMs = nowMs;
  if (!tick && !state.statusDirty) {
    // Only the watched doors' screens can have changed.
    for (auto& [id, browser] : state.browsers) {
      if (browser.watching) Draw(browser, nowMs);
    }
    return;
  }
  state.statusDirty = false;
  for (auto& [id, browser] : state.browsers) Draw(browser, nowMs);
}

long long FrontDeadline(long long nowMs) {
  bool overview = false;
  for (const auto& [id, browser] : state.browsers) overview = overview || !browser.watching;
  if (!overview || DoorsCount() == 0) return -1;
  bool paging = false;
  for (int i = 0; i < DoorsCount(); ++i) paging = paging || DoorAt(i).phase == CallPhase::Paging;
  return paging ? nowMs - nowMs % 1000 + 1000 : nowMs - nowMs % kMinuteMs + kMinuteMs;
}

void FrontChanged() { state.statusDirty = true; }

std::string UrlPart(const std::string& text) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || c == '-' ||
        c == '_' || c == '.') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

std::string FrontDoorUrl(const Door& door) { return state.baseUrl + "?door=" + UrlPart(door.node); }

const ConsoleFront kFront = {FrontReady, FrontNews, FrontFlush, FrontDeadline, FrontChanged, FrontDoorUrl};

}  // namespace

const ConsoleFront* WebFrontStart(const WebSetup& setup, std::string& error) {
  state = State{};
  state.setup = setup;
  state.baseUrl = WebBaseUrl(setup);
  if (!WebServerStart(setup, Heard, error)) return nullptr;
  return &kFront;
}

void WebFrontStop() { WebServerStop(); }
