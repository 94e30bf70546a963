#include "sysopcon/web/server.h"

#include <fcntl.h>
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
#include "sysopcon/web/assets.h"
#include "sysopcon/web/gate.h"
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

// The waits of the server: a request's, a WebSocket's idle time (a ping at half of it).
constexpr auto kRequestTime = std::chrono::seconds(30);
constexpr auto kSocketIdle = std::chrono::seconds(60);
constexpr std::size_t kBodyMost = 4096;
constexpr std::size_t kMessageMost = 4096;
// Messages waiting for a browser that make it count as behind: the console sends it
// nothing more until it has taken them (then what changed meanwhile).
constexpr std::size_t kBehindAt = 4;

// Failures of connections are logged at most once in this time.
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
};

struct State {
  WebSetup setup;
  WebEventHandler handler = nullptr;
  bool tls = false;
  std::unique_ptr<asio::ssl::context> tlsContext;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::map<int, std::shared_ptr<Socket>> sockets;
  int nextId = 1;
  int logFd = -1;
  long long failureLoggedMs = -kFailureGapMs;  // the last failure logged
  long long failuresHeld = 0;                  // failures since, not logged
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

// A connection that failed (a TLS handshake, a request past the parser's limits, a
// broken WebSocket frame): a line in the log and a note, at most one a second; those
// held back are counted in the next.
void Failure(const std::string& peer, const std::string& what) {
  const long long nowMs = LoopNowMs();
  if (nowMs - state.failureLoggedMs < kFailureGapMs) {
    ++state.failuresHeld;
    return;
  }
  std::string line = "Verbindung von " + peer + " gescheitert: " + what;
  if (state.failuresHeld > 0) line += " (und " + std::to_string(state.failuresHeld) + " weitere davor)";
  state.failuresHeld = 0;
  state.failureLoggedMs = nowMs;
  Log(line);
}

void Ended(const std::string& peer, const boost::system::system_error& error) {
  if (!ExpectedEnd(error.code())) Failure(peer, error.code().message());
}

// The page's own origin, as its requests' Origin header must spell it.
std::string OwnOrigin(const Request& request) {
  if (!state.setup.publicUrl.empty()) return GateOrigin(state.setup.publicUrl);
  return GateOrigin(std::string(state.tls ? "https://" : "http://") + std::string(request[http::field::host]) + "/");
}

bool HasSession(const Request& request) {
  return GateSessionValid(GateCookieValue(request[http::field::cookie], kSessionCookie), NowMs());
}

// Who asks: the peer, or behind a proxy on loopback the last address it forwarded.
std::string Client(const Request& request, const std::string& peer) {
  const std::string_view forwarded = request["X-Forwarded-For"];
  if (forwarded.empty() || !WebLoopback(peer)) return peer;
  std::string_view last = forwarded.substr(forwarded.rfind(',') == std::string_view::npos ? 0 : forwarded.rfind(',') + 1);
  while (!last.empty() && last.front() == ' ') last.remove_prefix(1);
  return std::string(last.substr(0, 64));
}

void SecurityHeaders(Response& response) {
  response.set(http::field::server, "sysopcon");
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
  if (const std::size_t at = page.find(mark); at != std::string::npos) {
    page.replace(at, mark.size(), note.empty() ? "" : "<p class=\"note\">" + note + "</p>");
  }
  return Reply(request, status, "text/html; charset=utf-8", page);
}

Response Login(const Request& request, const std::string& client) {
  const std::string_view origin = request[http::field::origin];
  if (!origin.empty() && origin != OwnOrigin(request)) {
    Log("Anmeldung von " + client + " mit fremdem Origin abgewiesen");
    return Reply(request, http::status::forbidden, "text/plain; charset=utf-8", "Fremder Origin\n");
  }
  const long long wait = GateLoginWait(client, NowMs());
  if (wait > 0) {
    Log("Anmeldung von " + client + " abgewiesen: zu viele Versuche");
    Response response = LoginPage(request, http::status::too_many_requests,
                                  "Zu viele Versuche. Bitte sp\xc3\xa4ter wieder.");
    response.set(http::field::retry_after, std::to_string((wait + 999) / 1000));
    return response;
  }
  std::string passphrase = GateFormValue(request.body(), "passphrase");
  const bool right = PassphraseMatches(state.setup.passphraseHash, passphrase);
  std::fill(passphrase.begin(), passphrase.end(), '\0');
  if (!right) {
    GateLoginFailed(client, NowMs());
    Log("Anmeldung von " + client + " mit falscher Passphrase");
    return LoginPage(request, http::status::forbidden, "Falsche Passphrase.");
  }
  Log("Anmeldung von " + client);
  Response response = Reply(request, http::status::see_other, "text/plain; charset=utf-8", "");
  response.set(http::field::set_cookie, GateCookie(GateOpenSession(NowMs())));
  // Back to the page asked for (its query names a door), never elsewhere.
  std::string target(request.target());
  if (target.empty() || target[0] != '/' || target.starts_with("//")) target = "/";
  response.set(http::field::location, target);
  return response;
}

Response Respond(const Request& request, const std::string& client) {
  const std::string_view target = request.target();
  const std::string path(target.substr(0, target.find('?')));
  const bool get = request.method() == http::verb::get || request.method() == http::verb::head;
  if (path == "/" && request.method() == http::verb::post) return Login(request, client);
  if (path == "/logout" && request.method() == http::verb::post) {
    GateCloseSession(GateCookieValue(request[http::field::cookie], kSessionCookie));
    Response response = Reply(request, http::status::see_other, "text/plain; charset=utf-8", "");
    response.set(http::field::set_cookie, GateCookieGone());
    response.set(http::field::location, "/");
    return response;
  }
  if (path == "/" && get) {
    if (!HasSession(request)) return LoginPage(request, http::status::ok, "");
    return Reply(request, http::status::ok, "text/html; charset=utf-8", AssetText("/index.html"));
  }
  const WebAsset* asset = get && path != "/index.html" && path != "/login.html" ? WebAssetFind(path) : nullptr;
  if (asset == nullptr) return Reply(request, http::status::not_found, "text/plain; charset=utf-8", "Nicht da\n");
  Response response = Reply(request, http::status::ok, asset->type, AssetText(path));
  response.set(http::field::cache_control, "no-cache");
  return response;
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
  state.sockets[id] = browser;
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
asio::awaitable<void> ServeHttp(Stream stream, beast::flat_buffer buffer, std::string peer) {
  while (true) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kBodyMost);
    parser.header_limit(8192);
    beast::get_lowest_layer(stream).expires_after(kRequestTime);
    co_await http::async_read(stream, buffer, parser, use_awaitable);
    Request request = parser.release();
    const std::string client = Client(request, peer);
    if (websocket::is_upgrade(request)) {
      const bool session = HasSession(request);
      const bool origin = request[http::field::origin] == OwnOrigin(request);
      if (session && origin) {
        beast::get_lowest_layer(stream).expires_never();
        co_await ServeSocket(std::move(stream), std::move(request), client);
        co_return;
      }
      Log("WebSocket von " + client + " abgewiesen: " + (session ? "fremder Origin" : "ohne Sitzung"));
      Response refused = Reply(request, http::status::forbidden, "text/plain; charset=utf-8", "Abgewiesen\n");
      refused.keep_alive(false);
      refused.prepare_payload();
      co_await http::async_write(stream, refused, use_awaitable);
      co_return;
    }
    Response response = Respond(request, client);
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
  const std::string base = !state.setup.publicUrl.empty()
                               ? GateOrigin(state.setup.publicUrl)
                               : "https://" + std::string(request[http::field::host]);
  http::response<http::string_body> response{http::status::moved_permanently, request.version()};
  response.set(http::field::server, "sysopcon");
  response.set(http::field::location, base + target);
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.body() = "Nur mit https\n";
  response.keep_alive(false);
  response.prepare_payload();
  co_await http::async_write(stream, response, use_awaitable);
}

asio::awaitable<void> Serve(tcp::socket socket) {
  boost::system::error_code failed;
  const std::string peer = socket.remote_endpoint(failed).address().to_string();
  try {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    if (!state.tls) {
      co_await ServeHttp(std::move(stream), std::move(buffer), peer);
      co_return;
    }
    stream.expires_after(kRequestTime);
    const bool isTls = co_await beast::async_detect_ssl(stream, buffer, use_awaitable);
    if (!isTls) {
      co_await Redirect(stream, buffer);
      co_return;
    }
    beast::ssl_stream<beast::tcp_stream> secure(std::move(stream), *state.tlsContext);
    const std::size_t used =
        co_await secure.async_handshake(asio::ssl::stream_base::server, buffer.data(), use_awaitable);
    buffer.consume(used);
    co_await ServeHttp(std::move(secure), std::move(buffer), peer);
  } catch (const boost::system::system_error& error) {
    Ended(peer, error);
  } catch (const std::exception& error) {
    Failure(peer, error.what());
  }
}

asio::awaitable<void> Accept() {
  while (true) {
    boost::system::error_code failed;
    tcp::socket socket = co_await state.acceptor->async_accept(asio::redirect_error(use_awaitable, failed));
    if (failed == asio::error::operation_aborted) co_return;
    if (failed) continue;
    socket.set_option(tcp::no_delay(true), failed);
    asio::co_spawn(state.acceptor->get_executor(), Serve(std::move(socket)), asio::detached);
  }
}

}  // namespace

bool WebLoopback(const std::string& address) {
  boost::system::error_code failed;
  const asio::ip::address parsed = asio::ip::make_address(address, failed);
  return !failed && parsed.is_loopback();
}

std::string WebBaseUrl(const WebSetup& setup) {
  if (!setup.publicUrl.empty()) {
    return setup.publicUrl.ends_with("/") ? setup.publicUrl : setup.publicUrl + "/";
  }
  const bool tls = !setup.certFile.empty();
  std::string host = setup.address;
  boost::system::error_code failed;
  const asio::ip::address parsed = asio::ip::make_address(host, failed);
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
  if (failed) {
    error = "--web: keine Adresse: " + setup.address;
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
  state.sockets.clear();
  state.acceptor.reset();
  state.tlsContext.reset();
  if (state.logFd >= 0) ConsoleSys().close(state.logFd);
  state.logFd = -1;
}
