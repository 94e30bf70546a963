#pragma once
// The web front's server: HTTP, WebSocket and TLS from Boost.Beast and OpenSSL on a
// thread of its own, so that the console's own wait stays as it is. It serves the
// login, the page and its files (xterm.js among them, built in), opens a session at a
// right passphrase and takes a WebSocket only with a valid session and the page's own
// Origin. With TLS a plain HTTP request gets only a redirect to https. What browsers
// say reaches the console as events behind one descriptor; what the console sends goes
// out in order. The gate's, the limiter's and the device cookie's policies hold here:
// a request must name our Host, connections without a session are capped, a session's
// end closes its WebSockets, and the passphrase is checked off the I/O thread. State:
// the thread, its io_context, the connections, the event queue.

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
  enum class Kind { Opened, Message, Closed, Log };
  Kind kind;
  int id = 0;          // the browser's connection, never reused
  std::string text;    // Opened: who (the address); Message: its text; Log: the line
};

// True when `address` is a loopback address (127.0.0.0/8, ::1).
bool WebLoopback(const std::string& address);
// The URL a browser opens: publicUrl, else ours from the address and port.
std::string WebBaseUrl(const WebSetup& setup);
// Checks the setup (TLS off loopback), loads the certificate, listens and starts the
// thread. False with the reason in `error`.
bool WebServerStart(const WebSetup& setup, std::string& error);
// The descriptor that is readable while events wait.
int WebServerEventFd();
// Takes the waiting events.
void WebServerTake(std::vector<WebEvent>& events);
// Sends `message` to browser `id` (a WebSocket text message), in order.
void WebServerSend(int id, std::string message);
// Stops the thread and closes every connection.
void WebServerStop();
