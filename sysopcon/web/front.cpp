#include "sysopcon/web/front.h"

#include <cstdlib>
#include <map>
#include <vector>

#include "sysopcon/console_loop.h"
#include "sysopcon/doors.h"
#include "sysopcon/viewer.h"
#include "sysopcon/web/message_kinds.h"
#include "sysopcon/web/phone_view.h"
#include "terminal/key_decode.h"

namespace {

struct Browser {
  std::string status;  // the status last sent
  KeyDecoder keys;
  std::string address;  // where it connects from
  bool named = false;   // the page has said what it is
  std::string doors;    // the doors' list last sent
  int chatDoor = 0;     // the door whose chat lines were sent, and up to which revision
  std::uint64_t chatSeen = 0;
};

struct State {
  WebSetup setup;
  std::string baseUrl;
  std::map<int, Browser> browsers;
  std::vector<WebEvent> events;  // heard during the loop's wait, taken after it
};
State state;

std::string StatusJson(const ViewerStatus& status) {
  std::string json = "{\"away\":" + std::string(status.away ? "true" : "false") +
                     ",\"paging\":" + std::to_string(status.paging) + ",\"note\":" + PhoneJson(status.note);
  if (!status.door) return json + ",\"view\":\"overview\"}";
  return json + ",\"view\":\"door\",\"id\":" + std::to_string(status.serial) + ",\"node\":" + PhoneJson(status.node) + ",\"caller\":" + PhoneJson(status.caller) +
         ",\"mine\":" + (status.mine ? "true" : "false") + ",\"holder\":" + PhoneJson(status.holder) + "}";
}

// A browser as a front: its viewer's screen, status and ring go as WebSocket messages.
void SendScreen(int id, const std::string& bytes) { WebServerSend(id, web_kind::kScreen + bytes); }

// The list and the shown door's chat as text, for the page's views made for a phone:
// each only when it changed.
void SendPhoneViews(int id, Browser& browser, const ViewerStatus& status) {
  std::string doors = PhoneDoorsJson(LoopNowMs());
  if (doors != browser.doors) {
    browser.doors = std::move(doors);
    WebServerSend(id, web_kind::kDoors + browser.doors);
  }
  const int index = status.door ? DoorIndex(status.serial) : -1;
  if (index < 0) return;
  const std::string chat = PhoneChatJson(DoorAt(index), browser.chatDoor, browser.chatSeen);
  if (!chat.empty()) WebServerSend(id, web_kind::kChat + chat);
}

void SendStatus(int id, const ViewerStatus& status) {
  const auto found = state.browsers.find(id);
  if (found == state.browsers.end()) return;
  SendPhoneViews(id, found->second, status);
  std::string json = StatusJson(status);
  if (json == found->second.status) return;
  found->second.status = json;
  WebServerSend(id, web_kind::kStatus + json);
}

void SendRing(int id) { WebServerSend(id, std::string(1, web_kind::kRing)); }

bool Behind(int id) { return WebServerBehind(id); }

const ViewerTransport kBrowser = {SendScreen, SendStatus, SendRing, Behind};

// A door's name in its alert's URL: its serial, which no other door of this console has
// (two doors may say one node), and its process id, so that a link from an earlier run
// of the console opens no other door.
std::string DoorKey(const Door& door) { return std::to_string(door.serial) + "-" + door.pid; }

// The door of a URL's name, -1 when it is gone.
int DoorOfKey(const std::string& key) {
  for (int i = 0; i < DoorsCount(); ++i) {
    if (DoorKey(DoorAt(i)) == key) return i;
  }
  return -1;
}

void Command(Viewer& viewer, const std::string& command) {
  const std::size_t blank = command.find(' ');
  const std::string verb = command.substr(0, blank);
  const std::string argument = blank == std::string::npos ? std::string() : command.substr(blank + 1);
  if (verb == web_command::kTakeCommand) {
    ViewerTake(viewer);
  } else if (verb == web_command::kWatchCommand) {
    ViewerWatchChosen(viewer);
  } else if (verb == web_command::kBackCommand) {
    ViewerBack(viewer);
  } else if (verb == web_command::kAwayCommand) {
    ConsoleSetAway(!ConsoleAway());
  } else if (verb == web_command::kRowCommand) {
    // A tap on a row of the overview chooses that door.
    ViewerChooseRow(viewer, std::atoi(argument.c_str()));
  } else if (verb == web_command::kOpenCommand) {
    ViewerOpen(viewer, DoorOfKey(argument));
  } else if (verb == web_command::kShowCommand || verb == web_command::kAnswerCommand) {
    // A door of the list by its serial; answering takes it and answers its page.
    const int index = DoorIndex(std::atoi(argument.c_str()));
    if (index < 0) return;
    ViewerOpen(viewer, index);
    if (verb != web_command::kAnswerCommand) return;
    ViewerTake(viewer);
    if (DoorAt(index).phase == CallPhase::Paging && ViewerHolds(viewer)) DoorsSendKeys(viewer.watched, "\r");
  }
}

// The page names itself first ("Chrome auf Android"), once; until then a browser is
// named by its address alone. The note of its coming says the name while it stands.
void Name(Viewer& viewer, Browser& browser, const std::string& label) {
  browser.named = true;
  const std::string cleaned = PhoneFrontLabel(label);
  if (cleaned.empty()) return;
  const std::string came = "Web: " + viewer.name + " ist da";
  viewer.name = cleaned + " (" + browser.address + ")";
  if (ConsoleNoteText() == came) ConsoleNote("Web: " + viewer.name + " ist da");
}

void Message(int id, const std::string& text) {
  Viewer* viewer = ConsoleViewer(id);
  const auto found = state.browsers.find(id);
  if (text.empty() || viewer == nullptr || found == state.browsers.end()) return;
  const std::string naming = std::string(1, web_kind::kCommand) + web_command::kNameCommand;
  if (!found->second.named && text.starts_with(naming + " ")) {
    Name(*viewer, found->second, text.substr(naming.size() + 1));
    return;
  }
  if (text[0] == web_kind::kCommand) {
    Command(*viewer, text.substr(1));
    return;
  }
  if (text[0] != web_kind::kKeys) return;
  // Each message is whole: a lone ESC at its end is the Esc key.
  std::string keys;
  KeyDecodeText(found->second.keys, std::string_view(text).substr(1), keys);
  ViewerKeys(*viewer, keys);
}

// The server's handler: what browsers did waits for the round, which takes it after
// the wait (the doors' table stays as it is while the loop waits).
void Heard(WebEvent event) {
  state.events.push_back(std::move(event));
  LoopWake();
}

void FrontReady(long long) {
  if (state.events.empty()) return;
  std::vector<WebEvent> events;
  events.swap(state.events);
  for (WebEvent& event : events) {
    switch (event.kind) {
      case WebEvent::Kind::Opened: {
        Browser& browser = state.browsers[event.id];
        KeyDecodeStart(browser.keys, true);
        browser.address = event.text;
        const std::string name = "Browser (" + event.text + ")";
        ConsoleViewerOpen(event.id, name, true, &kBrowser);
        ConsoleNote("Web: " + name + " ist da");
        break;
      }
      case WebEvent::Kind::Message:
        Message(event.id, event.text);
        break;
      case WebEvent::Kind::Closed: {
        const Viewer* viewer = ConsoleViewer(event.id);
        if (viewer == nullptr) break;
        const std::string name = viewer->name;
        ConsoleViewerClose(event.id);
        state.browsers.erase(event.id);
        ConsoleNote("Web: " + name + " ist gegangen");
        break;
      }
      case WebEvent::Kind::Log:
        ConsoleNote("Web: " + event.text);
        break;
      case WebEvent::Kind::Drained:
        break;  // the round draws it
    }
  }
}

// Percent-encodes each byte outside the listed ASCII characters, so "a b" becomes "a%20b" and a
// UTF-8 character becomes one group per byte.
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

std::string FrontDoorUrl(const Door& door) { return state.baseUrl + "?door=" + UrlPart(DoorKey(door)); }

const ConsoleFront kFront = {FrontReady, FrontDoorUrl};

}  // namespace

const ConsoleFront* WebFrontStart(const WebSetup& setup, std::string& error) {
  state = State{};
  state.setup = setup;
  state.baseUrl = WebBaseUrl(setup);
  if (!WebServerStart(setup, Heard, error)) return nullptr;
  return &kFront;
}

void WebFrontStop() { WebServerStop(); }
