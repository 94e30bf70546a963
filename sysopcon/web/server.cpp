#include "sysopcon/web/server.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast.hpp>
#include <boost/beast/ssl.hpp>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "sysopcon/console_loop.h"
#include "sysopcon/system_calls.h"
#include "sysopcon/web/address.h"
#include "sysopcon/web/assets.h"
#include "sysopcon/web/device.h"
#include "sysopcon/web/gate.h"
#include "sysopcon/web/header_text.h"
#include "sysopcon/web/limiter.h"
#include "sysopcon/web/passphrase.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::use_awaitable;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// The waits of the server: a request's, a WebSocket's idle time (a ping at half of it);
// a connection without a session gets less for its handshake and headers.
constexpr auto kRequestTime = std::chrono::seconds(30);
constexpr auto kHeaderTime = std::chrono::seconds(10);
constexpr auto kSocketIdle = std::chrono::seconds(60);
constexpr std::size_t kBodyMost = 4096;
constexpr std::size_t kMessageMost = 4096;
// Messages waiting for a browser that make it count as behind: the console sends it
// nothing more until it has taken them (then what changed meanwhile).
constexpr std::size_t kBehindAt = 4;

// Failures of connections, and refusals of one kind, are logged at most once in this
// time.
constexpr long long kFailureGapMs = 1000;
// At the end, how long the browsers have to answer the close frames.
constexpr long long kCloseWaitMs = 1000;

// One browser's WebSocket.
struct Socket {
  Socket(asio::any_io_executor executor, int browser) : wake(executor), id(browser) {}
  std::deque<std::string> out;
  asio::steady_timer wake;
  int id;
  bool closed = false;
  bool ending = false;          // a close frame goes after the messages queued
  bool behind = false;          // kBehindAt messages waited: Drained when all are taken
  std::function<void()> close;  // ends the connection
  std::string token;            // its session: the socket ends with it
};

// Lines of one kind logged at most one a second: when the last went out, how many since.
struct Sparse {
  long long loggedMs = -kFailureGapMs;
  long long held = 0;
};

// What a stranger can ask for again and again, refused: a line for each kind, sparse.
enum Refusal { kLoginOrigin, kLoginTooMany, kLogoutOrigin, kSocketOrigin, kSocketNoSession, kRefusalKinds };

struct State {
  WebSetup setup;
  WebEventHandler handler = nullptr;
  bool tls = false;
  std::unique_ptr<asio::ssl::context> tlsContext;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::map<int, std::shared_ptr<Socket>> sockets;
  int nextId = 1;
  int logFd = -1;
  std::map<int, int> connections;  // every connection's descriptor, by its count
  int nextConnection = 1;
  std::unique_ptr<asio::steady_timer> sessionEnd;  // at the first end of an open socket's session
  std::unique_ptr<asio::posix::stream_descriptor> watch;  // the passphrase file's directory
  std::vector<std::string> proxies;  // canonical
  Sparse failures;                        // connections that failed
  Sparse refusals[kRefusalKinds];         // requests refused, by kind
};
State state;

long long NowMs() { return LoopNowMs(); }

// Hands an event to the console; the server's handlers run on the console's loop.
void Push(WebEvent event) {
  if (state.handler != nullptr) state.handler(std::move(event));
}

// A line in the logins' log (UTC time first) and a note on the console.
void Log(const std::string& line) {
  if (state.logFd >= 0) {
    char stamp[32];
    const time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ ", &utc);
    const std::string text = stamp + line + "\n";
    ssize_t ignored = ConsoleSys().write(state.logFd, text.data(), text.size());
    (void)ignored;
  }
  Push({WebEvent::Kind::Log, 0, line});
}

// A connection's end that is no failure: the peer closed (a tab, a reload, a reset),
// the WebSocket's close, an idle time over, the server's own stop.
bool ExpectedEnd(const boost::system::error_code& error) {
  return error == websocket::error::closed || error == http::error::end_of_stream || error == asio::error::eof ||
         error == asio::error::connection_reset || error == asio::error::broken_pipe ||
         error == asio::error::operation_aborted || error == asio::error::not_connected ||
         error == beast::error::timeout || error == asio::ssl::error::stream_truncated;
}

// A line of `sparse`'s kind in the log and a note, at most one a second; those held
// back are counted in the next.
void LogSparse(Sparse& sparse, std::string line) {
  const long long nowMs = LoopNowMs();
  if (nowMs - sparse.loggedMs < kFailureGapMs) {
    ++sparse.held;
    return;
  }
  if (sparse.held > 0) line += " (und " + std::to_string(sparse.held) + " weitere davor)";
  sparse.held = 0;
  sparse.loggedMs = nowMs;
  Log(line);
}

// A connection that failed (a TLS handshake, a request past the parser's limits, a
// broken WebSocket frame).
void Failure(const std::string& peer, const std::string& what) {
  LogSparse(state.failures, "Verbindung von " + peer + " gescheitert: " + what);
}

// A request refused that anybody can send as often as they like.
void Refused(Refusal kind, const std::string& line) { LogSparse(state.refusals[kind], line); }

void Ended(const std::string& peer, const boost::system::system_error& error) {
  if (!ExpectedEnd(error.code())) Failure(peer, error.code().message());
}

std::string SessionOf(const Request& request) {
  return GateCookieValue(request[http::field::cookie], kSessionCookie);
}

bool HasSession(const Request& request) { return GateSessionValid(SessionOf(request), NowMs()); }

// Who asks: the peer, or behind a proxy the sysop named the last address it forwarded.
std::string Client(const Request& request, const std::string& peer) {
  std::string forwarded;
  for (auto field = request.equal_range("X-Forwarded-For"); field.first != field.second; ++field.first) {
    forwarded += (forwarded.empty() ? "" : ",") + std::string(field.first->value());
  }
  return AddressOfClient(peer, forwarded, state.proxies);
}

// Closes every WebSocket whose session has ended and sets the timer to the next end.
void CloseEndedSessions() {
  const long long now = NowMs();
  long long next = 0;
  for (auto& [id, browser] : state.sockets) {
    if (browser->closed) continue;
    const long long ends = GateSessionEnds(browser->token, now);
    if (ends == 0) {
      browser->closed = true;
      browser->wake.cancel();
      browser->close();
    } else if (next == 0 || ends < next) {
      next = ends;
    }
  }
  if (!state.sessionEnd) return;
  state.sessionEnd->cancel();
  if (next == 0) return;
  state.sessionEnd->expires_after(std::chrono::milliseconds(next - now));
  state.sessionEnd->async_wait([](const boost::system::error_code& failed) {
    if (!failed) CloseEndedSessions();
  });
}

void SecurityHeaders(Response& response) {
  response.set(http::field::server, "sysopcon");
  // What is not listed falls back to 'none', so a new kind of resource needs its directive here.
  // Scripts must come from files of our own, since script-src has no 'unsafe-inline'; inline
  // styles are allowed.
  response.set("Content-Security-Policy",
               "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self'; "
               "connect-src 'self'; media-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'");
  response.set("X-Frame-Options", "DENY");
  response.set("X-Content-Type-Options", "nosniff");
  // Same-origin: the form's POST keeps its Origin (no-referrer makes it "null").
  response.set("Referrer-Policy", "same-origin");
  response.set("Cross-Origin-Opener-Policy", "same-origin");
  response.set("Permissions-Policy", "camera=(), microphone=(), geolocation=()");
  if (state.tls) response.set("Strict-Transport-Security", "max-age=31536000");
}

Response Reply(const Request& request, http::status status, std::string_view type, std::string body) {
  Response response{status, request.version()};
  SecurityHeaders(response);
  response.set(http::field::content_type, type);
  response.set(http::field::cache_control, "no-store");
  response.body() = std::move(body);
  return response;
}

std::string AssetText(std::string_view path) {
  const WebAsset* asset = WebAssetFind(path);
  return asset == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(asset->data), asset->size);
}

// The login page, with `note` (our own text) above the field.
Response LoginPage(const Request& request, http::status status, const std::string& note) {
  std::string page = AssetText("/login.html");
  const std::string mark = "<!--note-->";
  // The note goes in as raw HTML, so callers may pass only fixed text, never anything from the
  // request. With an empty note the mark just disappears.
  if (const std::size_t at = page.find(mark); at != std::string::npos) {
    page.replace(at, mark.size(), note.empty() ? "" : "<p class=\"note\">" + note + "</p>");
  }
  return Reply(request, status, "text/html; charset=utf-8", page);
}

// A form's POST from another page (no Origin: a client that is no browser).
bool ForeignOrigin(const Request& request) {
  const std::string_view origin = request[http::field::origin];
  return !origin.empty() && !GateOriginAllowed(origin);
}

// True when `passphrase` is right, checked on the loop's worker thread: Argon2id takes
// its time by design, and the doors, the terminal and the browsers go on meanwhile.
asio::awaitable<bool> RightPassphrase(std::string passphrase) {
  const bool right = co_await asio::async_initiate<decltype(use_awaitable), void(bool)>(
      [&](auto handler) {
        auto matches = std::make_shared<bool>(false);
        LoopOffload(
            [hash = state.setup.passphraseHash, passphrase = std::move(passphrase), matches]() mutable {
              *matches = PassphraseMatches(hash, passphrase);
              sodium_memzero(passphrase.data(), passphrase.size());
            },
            [handler = std::make_shared<decltype(handler)>(std::move(handler)), matches]() mutable {
              std::move(*handler)(*matches);
            });
      },
      use_awaitable);
  co_return right;
}

asio::awaitable<Response> Login(const Request& request, const std::string& client) {
  if (ForeignOrigin(request)) {
    Refused(kLoginOrigin, "Anmeldung von " + client + " mit fremdem Origin abgewiesen");
    co_return Reply(request, http::status::forbidden, "text/plain; charset=utf-8", "Fremder Origin\n");
  }
  // A browser that has logged in before counts its own failures only (so strangers'
  // failures everywhere never keep it out).
  const std::string device = DeviceId(GateCookieValue(request[http::field::cookie], kDeviceCookie), time(nullptr));
  const bool known = !device.empty();
  const std::string& who = known ? device : client;
  const long long wait = GateLoginWait(who, known, NowMs());
  if (wait > 0) {
    Refused(kLoginTooMany, "Anmeldung von " + client + " abgewiesen: zu viele Versuche");
    Response response = LoginPage(request, http::status::too_many_requests,
                                  "Zu viele Versuche. Bitte sp\xc3\xa4ter wieder.");
    response.set(http::field::retry_after, std::to_string((wait + 999) / 1000));
    co_return response;
  }
  const bool right = co_await RightPassphrase(GateFormValue(request.body(), "passphrase"));
  if (!right) {
    GateLoginFailed(who, known, NowMs());
    Log("Anmeldung von " + client + " mit falscher Passphrase");
    co_return LoginPage(request, http::status::forbidden, "Falsche Passphrase.");
  }
  Log("Anmeldung von " + client);
  Response response = Reply(request, http::status::see_other, "text/plain; charset=utf-8", "");
  response.insert(http::field::set_cookie, GateCookie(GateOpenSession(NowMs())));
  response.insert(http::field::set_cookie, DeviceCookie(DeviceIssue(time(nullptr))));
  // The session cap may have ended the oldest session.
  CloseEndedSessions();
  // Back to the page asked for (its query names a door), never elsewhere.
  std::string target(request.target());
  if (target.empty() || target[0] != '/' || target.starts_with("//")) target = "/";
  response.set(http::field::location, target);
  co_return response;
}

asio::awaitable<Response> Respond(const Request& request, const std::string& client) {
  const std::string_view target = request.target();
  const std::string path(target.substr(0, target.find('?')));
  const bool get = request.method() == http::verb::get || request.method() == http::verb::head;
  if (path == "/" && request.method() == http::verb::post) co_return co_await Login(request, client);
  if (path == "/logout" && request.method() == http::verb::post) {
    if (ForeignOrigin(request)) {
      Refused(kLogoutOrigin, "Abmelden von " + client + " mit fremdem Origin abgewiesen");
      co_return Reply(request, http::status::forbidden, "text/plain; charset=utf-8", "Fremder Origin\n");
    }
    GateCloseSession(SessionOf(request));
    CloseEndedSessions();
    Response response = Reply(request, http::status::see_other, "text/plain; charset=utf-8", "");
    response.set(http::field::set_cookie, GateCookieGone());
    response.set(http::field::location, "/");
    co_return response;
  }
  if (path == "/" && get) {
    if (!HasSession(request)) co_return LoginPage(request, http::status::ok, "");
    co_return Reply(request, http::status::ok, "text/html; charset=utf-8", AssetText("/index.html"));
  }
  const WebAsset* asset = get && path != "/index.html" && path != "/login.html" ? WebAssetFind(path) : nullptr;
  if (asset == nullptr) co_return Reply(request, http::status::not_found, "text/plain; charset=utf-8", "Nicht da\n");
  Response response = Reply(request, http::status::ok, asset->type, AssetText(path));
  response.set(http::field::cache_control, "no-cache");
  co_return response;
}

template <class Stream>
asio::awaitable<void> Writer(std::shared_ptr<websocket::stream<Stream>> socket, std::shared_ptr<Socket> browser) {
  try {
    while (!browser->closed) {
      if (browser->out.empty() && browser->ending) {
        co_await socket->async_close(websocket::close_code::going_away, use_awaitable);
        break;
      }
      if (browser->out.empty()) {
        browser->wake.expires_at(asio::steady_timer::time_point::max());
        boost::system::error_code ignored;
        co_await browser->wake.async_wait(asio::redirect_error(use_awaitable, ignored));
        continue;
      }
      const std::string message = std::move(browser->out.front());
      browser->out.pop_front();
      co_await socket->async_write(asio::buffer(message), use_awaitable);
      if (browser->behind && browser->out.empty()) {
        browser->behind = false;
        Push({WebEvent::Kind::Drained, browser->id, std::string()});
      }
    }
  } catch (const std::exception&) {
    // The reading side ends too and tells how.
    browser->closed = true;
  }
}

template <class Stream>
asio::awaitable<void> ServeSocket(Stream stream, Request request, std::string client) {
  const std::string token = SessionOf(request);
  auto socket = std::make_shared<websocket::stream<Stream>>(std::move(stream));
  socket->set_option(websocket::stream_base::timeout{kRequestTime, kSocketIdle, true});
  socket->set_option(websocket::stream_base::decorator(
      [](websocket::response_type& response) { response.set(http::field::server, "sysopcon"); }));
  socket->read_message_max(kMessageMost);
  co_await socket->async_accept(request, use_awaitable);
  socket->text(true);
  auto executor = co_await asio::this_coro::executor;
  const int id = state.nextId++;
  auto browser = std::make_shared<Socket>(executor, id);
  browser->close = [weak = std::weak_ptr<websocket::stream<Stream>>(socket)] {
    if (auto open = weak.lock()) beast::get_lowest_layer(*open).close();
  };
  browser->token = token;
  state.sockets[id] = browser;
  CloseEndedSessions();
  Push({WebEvent::Kind::Opened, id, client});
  asio::co_spawn(executor, Writer(socket, browser), asio::detached);
  try {
    beast::flat_buffer buffer;
    while (true) {
      co_await socket->async_read(buffer, use_awaitable);
      Push({WebEvent::Kind::Message, id, beast::buffers_to_string(buffer.data())});
      buffer.clear();
    }
  } catch (const boost::system::system_error& error) {
    Ended(client, error);
  } catch (const std::exception& error) {
    Failure(client, error.what());
  }
  browser->closed = true;
  browser->wake.cancel();
  state.sockets.erase(id);
  Push({WebEvent::Kind::Closed, id, std::string()});
}

template <class Stream>
asio::awaitable<void> ServeHttp(Stream stream, beast::flat_buffer buffer, std::string peer, int connection) {
  bool counted = true;  // by the limiter: no session shown yet
  while (true) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kBodyMost);
    parser.header_limit(8192);
    beast::get_lowest_layer(stream).expires_after(counted ? kHeaderTime : kRequestTime);
    co_await http::async_read(stream, buffer, parser, use_awaitable);
    Request request = parser.release();
    const std::string client = Client(request, peer);
    if (counted && HasSession(request)) {
      LimiterRelease(connection);
      counted = false;
    }
    if (!GateHostAllowed(request[http::field::host])) {
      // As a failure: at most one line a second, whatever a flood of them sends.
      Failure(client, "fremder Host \"" + HeaderTextClean(request[http::field::host], 64) + "\"");
      Response refused = Reply(request, http::status::bad_request, "text/plain; charset=utf-8", "Fremder Host\n");
      refused.keep_alive(false);
      refused.prepare_payload();
      co_await http::async_write(stream, refused, use_awaitable);
      co_return;
    }
    if (websocket::is_upgrade(request)) {
      const bool session = HasSession(request);
      const bool origin = GateOriginAllowed(request[http::field::origin]);
      if (session && origin) {
        beast::get_lowest_layer(stream).expires_never();
        co_await ServeSocket(std::move(stream), std::move(request), client);
        co_return;
      }
      Refused(session ? kSocketOrigin : kSocketNoSession,
              "WebSocket von " + client + " abgewiesen: " + (session ? "fremder Origin" : "ohne Sitzung"));
      Response refused = Reply(request, http::status::forbidden, "text/plain; charset=utf-8", "Abgewiesen\n");
      refused.keep_alive(false);
      refused.prepare_payload();
      co_await http::async_write(stream, refused, use_awaitable);
      co_return;
    }
    Response response = co_await Respond(request, client);
    response.keep_alive(request.keep_alive());
    if (request.method() == http::verb::head) {
      response.content_length(response.body().size());
      response.body().clear();
    } else {
      response.prepare_payload();
    }
    co_await http::async_write(stream, response, use_awaitable);
    if (!response.keep_alive()) co_return;
  }
}

// A plain HTTP request on the TLS port: only the way to https.
asio::awaitable<void> Redirect(beast::tcp_stream& stream, beast::flat_buffer& buffer) {
  http::request_parser<http::string_body> parser;
  parser.header_limit(8192);
  parser.body_limit(kBodyMost);
  co_await http::async_read(stream, buffer, parser, use_awaitable);
  const auto& request = parser.get();
  std::string target(request.target());
  if (target.empty() || target[0] != '/') target = "/";
  // Only to a host of ours: a Host of the sender's choice would make this an open redirect.
  const std::string_view host = request[http::field::host];
  const std::string base = !state.setup.publicUrl.empty() ? GateOrigin(state.setup.publicUrl)
                           : GateHostAllowed(host)         ? "https://" + std::string(host)
                                                           : GateOrigin(WebBaseUrl(state.setup));
  http::response<http::string_body> response{http::status::moved_permanently, request.version()};
  response.set(http::field::server, "sysopcon");
  response.set(http::field::location, base + target);
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.body() = "Nur mit https\n";
  response.keep_alive(false);
  response.prepare_payload();
  co_await http::async_write(stream, response, use_awaitable);
}

// Counts a connection without a session, dropping the oldest such when the caps are
// full; shutdown() ends the dropped one's wait, and its own coroutine closes it.
int Admit(int fd, const std::string& peer) {
  const int connection = state.nextConnection++;
  state.connections[connection] = fd;
  const bool shared = std::find(state.proxies.begin(), state.proxies.end(), peer) != state.proxies.end();
  if (const int drop = LimiterAdmit(connection, peer, shared); drop != 0) {
    if (const auto found = state.connections.find(drop); found != state.connections.end()) {
      shutdown(found->second, SHUT_RDWR);
    }
  }
  return connection;
}

void Forget(int connection) {
  LimiterRelease(connection);
  state.connections.erase(connection);
}

asio::awaitable<void> ServeConnection(tcp::socket socket, int connection, std::string peer) {
  try {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    if (!state.tls) {
      co_await ServeHttp(std::move(stream), std::move(buffer), peer, connection);
      co_return;
    }
    stream.expires_after(kHeaderTime);
    const bool isTls = co_await beast::async_detect_ssl(stream, buffer, use_awaitable);
    if (!isTls) {
      co_await Redirect(stream, buffer);
      co_return;
    }
    beast::ssl_stream<beast::tcp_stream> secure(std::move(stream), *state.tlsContext);
    const std::size_t used =
        co_await secure.async_handshake(asio::ssl::stream_base::server, buffer.data(), use_awaitable);
    buffer.consume(used);
    co_await ServeHttp(std::move(secure), std::move(buffer), peer, connection);
  } catch (const boost::system::system_error& error) {
    Ended(peer, error);
  } catch (const std::exception& error) {
    Failure(peer, error.what());
  }
}

asio::awaitable<void> Serve(tcp::socket socket) {
  boost::system::error_code failed;
  std::string peer;
  if (!AddressParse(socket.remote_endpoint(failed).address().to_string(), peer)) peer = "?";
  const int connection = Admit(socket.native_handle(), peer);
  co_await ServeConnection(std::move(socket), connection, peer);
  Forget(connection);
}

asio::awaitable<void> Accept() {
  asio::steady_timer pause(state.acceptor->get_executor());
  int failures = 0;
  while (true) {
    boost::system::error_code failed;
    tcp::socket socket = co_await state.acceptor->async_accept(asio::redirect_error(use_awaitable, failed));
    if (failed == asio::error::operation_aborted) co_return;
    // Out of descriptors or memory: the connection waits in the backlog while we pause,
    // rather than being tried again at once (which would spin).
    const int code = failed.value();
    if (failed && (code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM)) {
      if (++failures == 1) Log("Verbindungen warten: " + failed.message());
      pause.expires_after(std::chrono::milliseconds(LimiterAcceptPauseMs(failures)));
      co_await pause.async_wait(asio::redirect_error(use_awaitable, failed));
      continue;
    }
    if (failed) continue;
    failures = 0;
    socket.set_option(tcp::no_delay(true), failed);
    asio::co_spawn(state.acceptor->get_executor(), Serve(std::move(socket)), asio::detached);
  }
}

// Waits for a new passphrase in its file (sysopcon --set-passphrase renames the new one
// over it): then the new hash holds and every session ends.
asio::awaitable<void> WatchPassphrase() {
  const std::string file = state.setup.passphraseFile;
  const std::string name = file.substr(file.rfind('/') + 1);
  alignas(inotify_event) char events[4096];
  while (true) {
    boost::system::error_code failed;
    co_await state.watch->async_wait(asio::posix::stream_descriptor::wait_read,
                                     asio::redirect_error(use_awaitable, failed));
    if (failed) co_return;
    const ssize_t got = read(state.watch->native_handle(), events, sizeof events);
    bool ours = false;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      ours = ours || (event->len > 0 && name == event->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    std::string hash, error;
    if (!ours || !PassphraseLoad(file, hash, error) || hash == state.setup.passphraseHash) continue;
    state.setup.passphraseHash = hash;
    GateCloseSessions();
    CloseEndedSessions();
    Log("Neue Passphrase: alle Sitzungen beendet");
  }
}

}  // namespace

std::string WebBaseUrl(const WebSetup& setup) {
  if (!setup.publicUrl.empty()) {
    return setup.publicUrl.ends_with("/") ? setup.publicUrl : setup.publicUrl + "/";
  }
  const bool tls = !setup.certFile.empty();
  std::string host = setup.address;
  boost::system::error_code failed;
  const asio::ip::address parsed = asio::ip::make_address(host, failed);
  // A wildcard address is for listening, not for opening, so the machine's name takes its place.
  // The array is zeroed and one byte kept back, so the name ends in a zero even when cut off.
  if (!failed && parsed.is_unspecified()) {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    host = name;
  } else if (!failed && parsed.is_v6()) {
    host = "[" + host + "]";
  }
  return std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(setup.port) + "/";
}

bool WebServerStart(const WebSetup& setup, WebEventHandler handler, std::string& error) {
  state = State{};
  state.setup = setup;
  state.handler = handler;
  state.tls = !setup.certFile.empty();
  GateStart();
  boost::system::error_code failed;
  const asio::ip::address address = asio::ip::make_address(setup.address, failed);
  std::string canonical;
  if (failed || !AddressParse(setup.address, canonical)) {
    error = "--web: keine Adresse: " + setup.address;
    return false;
  }
  char hostName[256] = {};
  gethostname(hostName, sizeof hostName - 1);
  GateSetHosts(GateHostsFor(canonical, setup.port, state.tls, hostName, setup.publicUrl));
  state.proxies.clear();
  for (const std::string& proxy : setup.proxies) {
    if (AddressParse(proxy, canonical)) state.proxies.push_back(canonical);
  }
  // Room for every connection the caps allow, and the doors' beside them.
  LimiterStart(LimiterCapsFor(LimiterRaiseDescriptors()));
  std::string deviceNote;
  if (setup.passphraseFile.empty()) {
    DeviceStartFresh();
  } else if (!DeviceStart(setup.passphraseFile + ".device-key", deviceNote, error)) {
    return false;
  }
  if (!state.tls && !address.is_loopback()) {
    error = "--web an " + setup.address + " nur mit TLS (--web-cert und --web-key)";
    return false;
  }
  if (state.tls) {
    state.tlsContext = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    state.tlsContext->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                                  asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                                  asio::ssl::context::no_tlsv1_1);
    state.tlsContext->use_certificate_chain_file(setup.certFile, failed);
    if (failed) {
      error = setup.certFile + ": " + failed.message();
      return false;
    }
    // The key is kept as the passphrase is: ours, and nobody else's to read.
    if (!PrivateFile(setup.keyFile, true, error)) return false;
    state.tlsContext->use_private_key_file(setup.keyFile, asio::ssl::context::pem, failed);
    if (failed) {
      error = setup.keyFile + ": " + failed.message();
      return false;
    }
  }
  if (!setup.logFile.empty()) {
    state.logFd = ConsoleSys().open(setup.logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (state.logFd < 0) {
      error = setup.logFile + ": " + std::strerror(errno);
      return false;
    }
  }
  state.acceptor = std::make_unique<tcp::acceptor>(LoopIo());
  const tcp::endpoint endpoint(address, setup.port);
  state.acceptor->open(endpoint.protocol(), failed);
  if (!failed) state.acceptor->set_option(asio::socket_base::reuse_address(true), failed);
  if (!failed) state.acceptor->bind(endpoint, failed);
  if (!failed) state.acceptor->listen(asio::socket_base::max_listen_connections, failed);
  if (failed) {
    error = "--web " + setup.address + ":" + std::to_string(setup.port) + ": " + failed.message();
    return false;
  }
  if (!deviceNote.empty()) Log(deviceNote);
  state.sessionEnd = std::make_unique<asio::steady_timer>(LoopIo());
  const int watch = setup.passphraseFile.empty() ? -1 : inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  const std::string directory = setup.passphraseFile.find('/') == std::string::npos
                                    ? std::string(".")
                                    : setup.passphraseFile.substr(0, setup.passphraseFile.rfind('/') + 1);
  if (watch >= 0 && inotify_add_watch(watch, directory.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) >= 0) {
    state.watch = std::make_unique<asio::posix::stream_descriptor>(LoopIo(), watch);
    asio::co_spawn(LoopIo(), WatchPassphrase(), asio::detached);
  } else if (watch >= 0) {
    close(watch);
  }
  asio::co_spawn(LoopIo(), Accept(), asio::detached);
  return true;
}

void WebServerSend(int id, std::string message) {
  const auto found = state.sockets.find(id);
  if (found == state.sockets.end() || found->second->closed || found->second->ending) return;
  Socket& browser = *found->second;
  browser.out.push_back(std::move(message));
  browser.behind = browser.behind || browser.out.size() >= kBehindAt;
  browser.wake.cancel();
}

bool WebServerBehind(int id) {
  const auto found = state.sockets.find(id);
  return found != state.sockets.end() && found->second->behind;
}

void WebServerStop() {
  if (!state.acceptor) return;
  state.handler = nullptr;
  boost::system::error_code ignored;
  state.acceptor->close(ignored);
  // Each browser gets its close frame after what was queued for it; those that do not
  // answer within the wait are cut.
  for (auto& [id, browser] : state.sockets) {
    browser->ending = true;
    browser->wake.cancel();
  }
  const long long until = LoopNowMs() + kCloseWaitMs;
  while (!state.sockets.empty() && LoopNowMs() < until) {
    LoopIo().run_one_for(std::chrono::milliseconds(until - LoopNowMs()));
  }
  for (auto& [id, browser] : state.sockets) browser->close();
  LoopIo().poll();
  state.watch.reset();
  state.sessionEnd.reset();
  state.sockets.clear();
  state.acceptor.reset();
  state.tlsContext.reset();
  if (state.logFd >= 0) ConsoleSys().close(state.logFd);
  state.logFd = -1;
}
