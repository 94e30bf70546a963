#pragma once
// The web front's server: HTTP, WebSocket and TLS from Boost.Beast and OpenSSL, on the
// console's own loop (sysopcon/console_loop.h): no thread of its own. It serves the
// login, the page and its files (xterm.js among them, built in), opens a session at a
// right passphrase and takes a WebSocket only with a valid session and the page's own
// Origin. With TLS a plain HTTP request gets only a redirect to https. What browsers
// say reaches the console as events through one handler, called on the loop; what the
// console sends goes out in order. The gate's, the limiter's and the device cookie's
// policies hold here: a request must name our Host, connections without a session are
// capped, a session's end closes its WebSockets, and the passphrase is checked off the
// loop. State: the acceptor, the connections, the handler.

#include <string>
#include <vector>

// How the server listens and who it lets in.
struct WebSetup {
  std::string address;     // numeric IPv4 or IPv6 address
  unsigned short port = 0;
  std::string certFile;    // both or neither; required off loopback
  std::string keyFile;
  std::string passphraseHash;  // the Argon2id hash, read by the caller
  std::string passphraseFile;  // where it lies: watched for a new one; the device key beside it
  std::string publicUrl;   // how browsers reach us (the proxy's URL behind one); empty: our own
  std::string logFile;     // the logins' log; empty: none
  std::vector<std::string> proxies;  // peers whose X-Forwarded-For is believed (numeric)
};

// What a browser did, for the console.
struct WebEvent {
  enum class Kind { Opened, Message, Closed, Log, Drained };  // Drained: took all it was sent
  Kind kind;
  int id = 0;          // the browser's connection, never reused
  std::string text;    // Opened: who (the address); Message: its text; Log: the line
};

// Takes each event as it happens, on the console's loop (within LoopWait).
using WebEventHandler = void (*)(WebEvent event);

// The URL a browser opens: publicUrl, else ours from the address and port.
std::string WebBaseUrl(const WebSetup& setup);
// Checks the setup (TLS off loopback), loads the certificate and listens on the loop's
// io_context (LoopStart first); `handler` hears every event. False with the reason in
// `error`.
bool WebServerStart(const WebSetup& setup, WebEventHandler handler, std::string& error);
// Sends `message` to browser `id` (a WebSocket text message), in order; nothing once
// it has gone.
void WebServerSend(int id, std::string message);
// True while browser `id` has not taken what it was sent (a few messages wait): the
// console sends it nothing more until the Drained event.
bool WebServerBehind(int id);
// Stops listening and closes every connection: each WebSocket gets a close frame after
// its queued messages and is cut when it does not answer within a second. No event
// reaches the handler any more.
void WebServerStop();
