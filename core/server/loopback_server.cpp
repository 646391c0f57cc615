// The one translation unit that includes Boost.Beast: keep it that way, Beast is slow to compile.
#include "core/server/loopback_server.hpp"

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <filesystem>
#include <iostream>
#include <map>
#include <system_error>

#include "core/runtime/scheduler.hpp"
#include "core/server/detail/http_rules.hpp"
#include "core/server/detail/way_in_pages.hpp"

#ifndef KAVRO_DEFAULT_PORT
#define KAVRO_DEFAULT_PORT 47800
#endif

namespace kavro::server {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;  // NOLINT(readability-identifier-naming): the Asio spelling

std::uint16_t defaultPort() {
  return static_cast<std::uint16_t>(KAVRO_DEFAULT_PORT);
}

std::string generateSessionSecret() {
  return detail::randomHex(32);
}

namespace {

constexpr std::size_t kMaxHeaderBytes = std::size_t{16} * 1024;
constexpr std::size_t kMaxBodyBytes = std::size_t{64} * 1024;
// A request's body, once its headers are in, and a response, may take this long.
constexpr auto kBodyTimeout = std::chrono::seconds(10);
constexpr auto kWriteTimeout = std::chrono::seconds(30);
// Refusals for lack of room come in bursts: the first is logged at once, the rest as one count
// per this window.
constexpr auto kBurstWindow = std::chrono::seconds(10);
constexpr std::size_t kMaxJsonDepth = 128;
constexpr std::size_t kMaxSessionCodes = 16;
constexpr std::size_t kFileChunk = std::size_t{64} * 1024;
constexpr std::string_view kMediaPolicy =
    "default-src 'none'; img-src 'self'; media-src 'self'; style-src 'unsafe-inline'; sandbox";

using Request = http::request<http::string_body>;

// Text from a request, safe for a log line: short, printable ASCII only.
std::string printable(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 80)) {
    out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  }
  if (text.size() > 80) out += "...";
  return out;
}

std::string dumpJson(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A body that sends one byte range of an open file, read in chunks as the socket takes them.
// (Beast's body concept fixes the member names.)
struct FileRangeBody {
  struct value_type {  // NOLINT(readability-identifier-naming)
    beast::file file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };

  static std::uint64_t size(const value_type& body) { return body.length; }

  class writer {  // NOLINT(readability-identifier-naming)
   public:
    using const_buffers_type = net::const_buffer;  // NOLINT(readability-identifier-naming)

    template <bool isRequest, class Fields>
    writer(http::header<isRequest, Fields>& /*header*/, value_type& body)
        : body_(body), remain_(body.length) {}

    void init(beast::error_code& ec) { body_.file.seek(body_.offset, ec); }

    boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
      ec = {};
      if (remain_ == 0) return boost::none;
      auto amount = static_cast<std::size_t>(std::min<std::uint64_t>(remain_, buffer_.size()));
      std::size_t got = body_.file.read(buffer_.data(), amount, ec);
      if (ec) return boost::none;
      if (got == 0) {
        // The file shrank while it was being sent.
        ec = make_error_code(std::errc::io_error);
        return boost::none;
      }
      remain_ -= got;
      return {{net::const_buffer(buffer_.data(), got), remain_ > 0}};
    }

   private:
    value_type& body_;
    std::uint64_t remain_;
    std::array<char, kFileChunk> buffer_{};
  };
};

// Something the server can cut off when it stops.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual void drop() = 0;
};

class HttpSession;

std::string milliseconds(std::chrono::milliseconds time) {
  return std::to_string(time.count()) + " ms";
}

}  // namespace

class WsClient;

struct LoopbackServer::Impl : std::enable_shared_from_this<LoopbackServer::Impl> {
  Impl(net::io_context& ioContext, runtime::Scheduler& coreScheduler, ServerOptions serverOptions)
      : context(ioContext),
        scheduler(coreScheduler),
        options(std::move(serverOptions)),
        acceptor(ioContext),
        policy(detail::contentSecurityPolicy(options.serviceOrigin)) {}

  void log(std::string_view line) const {
    if (options.log) {
      options.log(line);
    } else {
      std::cerr << "kavro-server: " << line << '\n';
    }
  }

  // Calls into the application; a failure there goes to the core's failure handler (the log
  // store's hook), never through the socket code.
  template <class Fn>
  void callListener(Fn fn) {
    if (listener == nullptr) return;
    try {
      fn(*listener);
    } catch (...) {
      auto failure = std::current_exception();
      scheduler.post([failure] { std::rethrow_exception(failure); });
    }
  }

  void doAccept();
  void stopAll();
  // Whether a new HTTP connection may open, closing the one that waited longest for a request
  // when every slot is taken.
  bool makeRoomForHttp();
  // Whether a new control socket may open, closing the oldest one still without the secret when
  // every slot is taken.
  bool makeRoomForControl();
  // One log line per burst of the same refusal, with a count of the rest at the burst's end.
  void logOncePerBurst(const std::string& line);

  // A burst of one kind of refusal.
  struct Burst {
    explicit Burst(net::io_context& context) : timer(context) {}
    net::steady_timer timer;
    std::size_t more = 0;
    bool open = false;
  };
  void endBurstLater(const std::string& line, Burst& burst);

  net::io_context& context;
  runtime::Scheduler& scheduler;
  ServerOptions options;
  tcp::acceptor acceptor;
  std::string policy;
  std::uint16_t port = 0;
  bool portTaken = false;
  bool running = false;
  ControlListener* listener = nullptr;
  MediaRegistry media;
  std::vector<std::string> sessionCodes;
  std::shared_ptr<const std::string> overlayFrame;
  ClientId nextClientId = 1;
  std::uint64_t nextConnectionId = 1;
  std::map<std::uint64_t, std::weak_ptr<Connection>> connections;    // all, by connection id
  std::map<std::uint64_t, std::weak_ptr<HttpSession>> httpSessions;  // not (yet) upgraded
  std::map<ClientId, std::weak_ptr<WsClient>> pendingControl;        // without the secret yet
  std::map<ClientId, std::weak_ptr<WsClient>> controlClients;        // authenticated only
  std::map<ClientId, std::weak_ptr<WsClient>> overlayClients;        // after the handshake
  std::size_t overlaySockets = 0;                                    // from the upgrade on
  std::map<std::string, std::unique_ptr<Burst>> bursts;
};

using Impl = LoopbackServer::Impl;

// One WebSocket client: the control channel or the overlay stream. Reads and writes run on the
// core thread; writes go through a bounded queue so a client that stops reading is dropped
// instead of holding memory or anyone else.
class WsClient final : public Connection, public std::enable_shared_from_this<WsClient> {
 public:
  enum class Kind { kControl, kOverlay };

  WsClient(std::shared_ptr<Impl> server, tcp::socket socket, Kind kind, std::uint64_t connection)
      : server_(std::move(server)),
        ws_(std::move(socket)),
        kind_(kind),
        id_(server_->nextClientId++),
        connection_(connection),
        authTimer_(server_->context) {}

  void accept(const Request& request) {
    beast::get_lowest_layer(ws_).expires_never();
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    // The opening and closing handshakes are as quick as a request's headers, or never come.
    timeouts.handshake_timeout = server_->options.requestHeaderTimeout;
    if (kind_ == Kind::kOverlay) {
      // Anyone may open an overlay socket: one that stops answering must not hold its slot.
      timeouts.idle_timeout = server_->options.overlayIdleTimeout;
      timeouts.keep_alive_pings = true;
    }
    ws_.set_option(timeouts);
    ws_.read_message_max(kind_ == Kind::kControl ? server_->options.maxControlFrameBytes
                                                 : server_->options.maxOverlayFrameBytes);
    ws_.async_accept(request,
                     [self = shared_from_this()](beast::error_code ec) { self->onAccept(ec); });
  }

  void enqueue(std::shared_ptr<const std::string> frame) {
    if (closed_ || dropping_) return;
    if (queuedBytes_ + frame->size() > server_->options.maxQueuedBytes) {
      server_->log(name() + ": dropped: it does not read (more than " +
                   std::to_string(server_->options.maxQueuedBytes) + " bytes waiting)");
      drop();
      return;
    }
    queuedBytes_ += frame->size();
    queue_.push_back(std::move(frame));
    if (!writing_) doWrite();
  }

  // Cuts the connection. The end is reported from a later handler, never from inside the call
  // that caused it (a send or a broadcast of the application).
  void drop() override {
    if (closed_ || dropping_) return;
    dropping_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
    net::post(server_->context, [self = shared_from_this()] { self->finish(); });
  }

  // Cuts a control client that has not sent the secret yet, to make room for a new one. No close
  // handshake: that would hold the socket a while longer, and no close code 1008 either, which a
  // page would take for a refused secret.
  void giveWay() {
    server_->pendingControl.erase(id_);
    drop();
  }

  [[nodiscard]] ClientId id() const { return id_; }

 private:
  std::string name() const {
    return (kind_ == Kind::kControl ? "control client " : "overlay client ") + std::to_string(id_);
  }

  void onAccept(beast::error_code ec) {
    if (ec) {
      server_->log(name() + ": handshake failed: " + ec.message());
      finish();
      return;
    }
    if (kind_ == Kind::kOverlay) {
      server_->overlayClients[id_] = weak_from_this();
      if (server_->overlayFrame) enqueue(server_->overlayFrame);
      server_->callListener(
          [this](ControlListener& listener) { listener.onOverlayClientConnected(id_); });
    } else {
      authTimer_.expires_after(server_->options.authTimeout);
      authTimer_.async_wait([self = shared_from_this()](beast::error_code timerError) {
        if (timerError || self->authenticated_ || self->closed_) return;
        self->server_->log(self->name() + ": closed: no session secret within the time limit");
        self->closeForPolicy();
      });
    }
    if (!closed_) doRead();
  }

  void authenticate() {
    authenticated_ = true;
    authTimer_.cancel();
    server_->pendingControl.erase(id_);
    server_->controlClients[id_] = weak_from_this();
    server_->callListener([this](ControlListener& listener) { listener.onClientConnected(id_); });
  }

  void doRead() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->onRead(ec);
    });
  }

  void onRead(beast::error_code ec) {
    if (ec) {
      if (ec == websocket::error::message_too_big) {
        server_->log(name() + ": dropped: a frame larger than the limit");
      } else if (ec == websocket::error::bad_frame_payload) {
        server_->log(name() + ": dropped: a text frame that is not valid UTF-8");
      } else if (ec == beast::error::timeout) {
        server_->logOncePerBurst(std::string(kind_ == Kind::kControl ? "control" : "overlay") +
                                 ": dropped a client that did not answer a ping");
      } else if (ec != websocket::error::closed && ec != net::error::operation_aborted &&
                 ec != net::error::eof && ec != net::error::connection_reset) {
        server_->log(name() + ": read failed: " + ec.message());
      }
      finish();
      return;
    }
    if (closed_ || dropping_) return;
    bool text = ws_.got_text();
    std::string frame = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    if (kind_ == Kind::kControl && !handleControlFrame(text, frame)) return;
    if (kind_ == Kind::kOverlay) handleOverlayFrame(text, frame);
    if (closed_ || dropping_) return;
    doRead();
  }

  // False when the client is being closed.
  bool handleControlFrame(bool text, const std::string& frame) {
    Json message;
    if (!text) {
      server_->log(name() + ": dropped a binary frame");
    } else if (detail::nestsDeeperThan(frame, kMaxJsonDepth)) {
      server_->log(name() + ": dropped a frame nested deeper than " +
                   std::to_string(kMaxJsonDepth) + " levels");
    } else {
      message = Json::parse(frame, nullptr, false);
      if (message.is_discarded()) {
        server_->log(name() + ": dropped a frame that is not JSON");
      } else if (!message.is_object()) {
        server_->log(name() + ": dropped a frame that is not a JSON object");
      }
    }
    bool usable = text && message.is_object();
    if (!authenticated_) {
      const auto secret = usable ? message.find("secret") : message.end();
      if (usable && message.value("type", Json()) == "auth" && secret != message.end() &&
          secret->is_string() &&
          detail::secretsEqual(secret->get_ref<const std::string&>(),
                               server_->options.sessionSecret)) {
        authenticate();
        return !closed_;
      }
      server_->log(name() + ": closed: the first message was not a valid session secret");
      closeForPolicy();
      return false;
    }
    if (usable) {
      server_->callListener(
          [this, &message](ControlListener& listener) { listener.onClientMessage(id_, message); });
    }
    return !closed_ && !dropping_;
  }

  // The overlay stream carries records out; back come only answers, anything else is ignored
  // without a word (OBS pages and tools may send what they like).
  void handleOverlayFrame(bool text, const std::string& frame) {
    if (!text || detail::nestsDeeperThan(frame, kMaxJsonDepth)) return;
    Json message = Json::parse(frame, nullptr, false);
    if (!message.is_object()) return;
    const auto type = message.find("type");
    if (type == message.end() || !type->is_string()) return;
    const std::string& name = type->get_ref<const std::string&>();
    if (name != "effectDone" && name != "painted") return;
    server_->callListener([this, &message](ControlListener& listener) {
      listener.onOverlayClientMessage(id_, message);
    });
  }

  // A polite close (code 1008) for a client that did not prove it holds the session secret.
  void closeForPolicy() {
    if (closed_ || dropping_ || closing_) return;
    closing_ = true;
    authTimer_.cancel();
    server_->pendingControl.erase(id_);  // its slot is free while the close handshake runs
    ws_.async_close(websocket::close_code::policy_error,
                    [self = shared_from_this()](beast::error_code) { self->finish(); });
  }

  void doWrite() {
    writing_ = true;
    ws_.text(true);
    ws_.async_write(
        net::buffer(*queue_.front()),
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onWrite(ec); });
  }

  void onWrite(beast::error_code ec) {
    writing_ = false;
    if (ec) {
      finish();
      return;
    }
    queuedBytes_ -= queue_.front()->size();
    queue_.pop_front();
    if (!queue_.empty() && !closed_ && !dropping_ && !closing_) doWrite();
  }

  void finish() {
    if (closed_) return;
    closed_ = true;
    authTimer_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    queue_.clear();
    queuedBytes_ = 0;
    server_->connections.erase(connection_);
    server_->pendingControl.erase(id_);
    if (kind_ == Kind::kOverlay) {
      --server_->overlaySockets;
      server_->overlayClients.erase(id_);
      server_->callListener(
          [this](ControlListener& listener) { listener.onOverlayClientClosed(id_); });
    } else if (authenticated_) {
      server_->controlClients.erase(id_);
      server_->callListener([this](ControlListener& listener) { listener.onClientClosed(id_); });
    }
  }

  std::shared_ptr<Impl> server_;
  websocket::stream<beast::tcp_stream> ws_;
  Kind kind_;
  ClientId id_;
  std::uint64_t connection_;
  net::steady_timer authTimer_;
  beast::flat_buffer buffer_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  std::size_t queuedBytes_ = 0;
  bool writing_ = false;
  bool authenticated_ = false;
  bool closing_ = false;
  bool dropping_ = false;
  bool closed_ = false;
};

namespace {

// One HTTP connection: requests answered one after another (keep-alive), until it turns into a
// WebSocket or closes.
class HttpSession final : public Connection, public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(std::shared_ptr<Impl> server, tcp::socket socket, std::uint64_t connection)
      : server_(std::move(server)), stream_(std::move(socket)), connection_(connection) {}

  void run() { doRead(); }

  // Closes the connection and frees its slot at once (the pending read ends quietly later).
  void drop() override {
    beast::error_code ignored;
    stream_.socket().close(ignored);
    server_->connections.erase(connection_);
    server_->httpSessions.erase(connection_);
  }

  // Waiting for a request's headers (a fresh, idle or half-open connection), and since when.
  [[nodiscard]] bool waiting() const { return waiting_; }
  [[nodiscard]] std::chrono::steady_clock::time_point waitingSince() const { return waitingSince_; }

 private:
  void doRead() {
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    parser_->body_limit(kMaxBodyBytes);
    // One deadline for all of the headers, however slowly they trickle in.
    stream_.expires_after(requests_ == 0 ? server_->options.requestHeaderTimeout
                                         : server_->options.keepAliveTimeout);
    waiting_ = true;
    waitingSince_ = std::chrono::steady_clock::now();
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
  }

  void onHeader(beast::error_code ec) {
    waiting_ = false;
    if (ec || parser_->is_done()) {
      onRead(ec);
      return;
    }
    stream_.expires_after(kBodyTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code readError, std::size_t) {
                       self->onRead(readError);
                     });
  }

  void onRead(beast::error_code ec) {
    if (ec) {
      if (ec == beast::error::timeout && parser_->got_some()) {
        server_->logOncePerBurst("closed a connection whose request did not arrive in time (" +
                                 milliseconds(server_->options.requestHeaderTimeout) +
                                 " for the headers)");
      } else if (ec != http::error::end_of_stream && ec != beast::error::timeout &&
                 ec != net::error::operation_aborted && ec != net::error::connection_reset &&
                 ec != net::error::bad_descriptor) {
        server_->log("refused a malformed request: " + ec.message());
      }
      finish();
      return;
    }
    ++requests_;
    handle(parser_->release());
  }

  void handle(const Request& request) {
    const std::string_view host = request[http::field::host];
    if (!detail::isLoopbackHost(host, server_->port)) {
      server_->log("refused a request for host '" + printable(host) + "'");
      return reply(textResponse(request, http::status::forbidden, "Forbidden host.\n", true));
    }
    const std::string_view target = request.target();
    const auto [path, query] = detail::splitTarget(target);
    if (path.empty() || path.front() != '/') {
      return reply(textResponse(request, http::status::bad_request, "Bad request.\n", true));
    }
    if (websocket::is_upgrade(request)) {
      if (path == "/control") return upgrade(request, WsClient::Kind::kControl);
      if (path == "/overlay") return upgrade(request, WsClient::Kind::kOverlay);
      return reply(textResponse(request, http::status::not_found, "Not found.\n", true));
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
      auto response =
          textResponse(request, http::status::method_not_allowed, "Method not allowed.\n");
      response.set(http::field::allow, "GET, HEAD");
      return reply(std::move(response));
    }
    if (path == "/session") return session(request, query);
    // Where a browser tab without the secret (or with a refused one) is sent by the page.
    if (path == "/way-in") {
      return reply(pageResponse(request, http::status::ok, detail::WayInPage::kNeedsLink));
    }
    if (path.starts_with("/media/")) return media(request, path.substr(7));
    if (path == "/control" || path == "/overlay") {
      return reply(textResponse(request, http::status::upgrade_required, "WebSocket only.\n"));
    }
    bundleFile(request, path);
  }

  void upgrade(const Request& request, WsClient::Kind kind) {
    const std::string_view origin = request[http::field::origin];
    const bool loopbackOrigin = detail::isLoopbackOrigin(origin, server_->port);
    // The control channel needs a page of our own origin; the overlay stream also takes
    // clients that send no Origin at all (tools), but never another site's pages.
    if (!loopbackOrigin && (kind == WsClient::Kind::kControl || !origin.empty())) {
      server_->log(std::string(kind == WsClient::Kind::kControl ? "control" : "overlay") +
                   ": refused a connection from origin '" +
                   printable(origin.empty() ? "(none)" : origin) + "'");
      return reply(textResponse(request, http::status::forbidden, "Forbidden origin.\n", true));
    }
    const bool control = kind == WsClient::Kind::kControl;
    const bool room = control ? server_->makeRoomForControl()
                              : server_->overlaySockets < server_->options.maxOverlayClients;
    if (!room) {
      server_->logOncePerBurst(std::string(control ? "control" : "overlay") +
                               ": refused a connection: " +
                               std::to_string(control ? server_->options.maxControlClients
                                                      : server_->options.maxOverlayClients) +
                               " are open");
      return reply(textResponse(request, http::status::service_unavailable,
                                "Too many connections.\n", true));
    }
    stream_.expires_never();
    auto client = std::make_shared<WsClient>(server_, stream_.release_socket(), kind, connection_);
    server_->connections[connection_] = client;
    server_->httpSessions.erase(connection_);
    if (control) {
      server_->pendingControl[client->id()] = client;
    } else {
      ++server_->overlaySockets;
    }
    client->accept(request);
  }

  void session(const Request& request, std::string_view query) {
    auto code = detail::queryParameter(query, "code");
    auto& codes = server_->sessionCodes;
    auto match = codes.end();
    if (code) {
      for (auto it = codes.begin(); it != codes.end(); ++it) {
        if (detail::secretsEqual(*it, *code)) match = it;
      }
    }
    if (match == codes.end()) {
      server_->log("refused a way-in link that is unknown or already used");
      return reply(pageResponse(request, http::status::forbidden, detail::WayInPage::kLinkUsed));
    }
    codes.erase(match);
    // The secret rides in the fragment, which the browser keeps to itself; the page moves it to
    // its session storage and out of the address at once.
    http::response<http::string_body> response{http::status::found, request.version()};
    response.set(http::field::location, "/#session=" + server_->options.sessionSecret);
    response.set(http::field::cache_control, "no-store");
    response.set("Referrer-Policy", "no-referrer");
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    reply(std::move(response));
  }

  void media(const Request& request, std::string_view id) {
    auto file = server_->media.find(id);
    std::error_code fsError;
    if (!file || !std::filesystem::is_regular_file(*file, fsError)) {
      if (!file) server_->log("media: refused unknown id '" + printable(id) + "'");
      return reply(textResponse(request, http::status::not_found, "Not found.\n"));
    }
    FileRangeBody::value_type body;
    beast::error_code ec;
    body.file.open(file->string().c_str(), beast::file_mode::read, ec);
    std::uint64_t size = ec ? 0 : body.file.size(ec);
    if (ec) {
      server_->log("media: could not read a registered file: " + ec.message());
      return reply(textResponse(request, http::status::not_found, "Not found.\n"));
    }
    auto range = detail::parseRange(request[http::field::range], size);
    if (range.kind == detail::RangeRequest::Kind::kUnsatisfiable) {
      auto response =
          textResponse(request, http::status::range_not_satisfiable, "Range not satisfiable.\n");
      response.set(http::field::content_range, "bytes */" + std::to_string(size));
      return reply(std::move(response));
    }
    bool partial = range.kind == detail::RangeRequest::Kind::kPartial;
    body.offset = partial ? range.first : 0;
    body.length = partial ? range.last - range.first + 1 : size;
    auto setHeaders = [&](auto& response) {
      response.set(http::field::content_type, detail::contentTypeFor(id));
      response.set(http::field::accept_ranges, "bytes");
      response.set(http::field::cache_control, "no-cache");
      response.set("Content-Security-Policy", kMediaPolicy);
      response.set("X-Content-Type-Options", "nosniff");
      if (partial) {
        response.set(http::field::content_range, "bytes " + std::to_string(range.first) + "-" +
                                                     std::to_string(range.last) + "/" +
                                                     std::to_string(size));
      }
      response.keep_alive(request.keep_alive());
    };
    const auto status = partial ? http::status::partial_content : http::status::ok;
    if (request.method() == http::verb::head) {
      http::response<http::empty_body> response{status, request.version()};
      setHeaders(response);
      response.content_length(body.length);
      return reply(std::move(response));
    }
    http::response<FileRangeBody> response{status, request.version()};
    setHeaders(response);
    response.body() = std::move(body);
    response.prepare_payload();
    reply(std::move(response));
  }

  void bundleFile(const Request& request, std::string_view path) {
    const BundleFile* file =
        server_->options.bundle ? server_->options.bundle->lookup(path) : nullptr;
    if (file == nullptr) {
      return reply(textResponse(request, http::status::not_found, "Not found.\n"));
    }
    const bool brotli = detail::acceptsBrotli(request[http::field::accept_encoding]);
    std::string bytes;
    if (brotli) {
      bytes.assign(file->compressed);
    } else if (auto plain = decompressBrotli(file->compressed, file->size)) {
      bytes = std::move(*plain);
    } else {
      server_->log("bundle: the stored file '" + printable(file->path) + "' is damaged");
      return reply(textResponse(request, http::status::internal_server_error,
                                "The interface file is damaged.\n"));
    }
    http::response<http::string_body> response{http::status::ok, request.version()};
    response.set(http::field::content_type, detail::contentTypeFor(file->path));
    response.set("Content-Security-Policy", server_->policy);
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Referrer-Policy", "no-referrer");
    response.set(http::field::cache_control, "no-cache");
    response.set(http::field::vary, "Accept-Encoding");
    if (brotli) response.set(http::field::content_encoding, "br");
    response.keep_alive(request.keep_alive());
    response.content_length(bytes.size());
    if (request.method() != http::verb::head) response.body() = std::move(bytes);
    reply(std::move(response));
  }

  http::response<http::string_body> textResponse(const Request& request, http::status status,
                                                 std::string_view text, bool close = false) {
    http::response<http::string_body> response{status, request.version()};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.keep_alive(!close && request.keep_alive());
    response.body() = std::string(text);
    response.prepare_payload();
    if (request.method() == http::verb::head) response.body().clear();
    return response;
  }

  http::response<http::string_body> pageResponse(const Request& request, http::status status,
                                                 detail::WayInPage page) {
    http::response<http::string_body> response{status, request.version()};
    response.set(http::field::content_type, "text/html; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    response.set("Content-Security-Policy", detail::kWayInPagePolicy);
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Referrer-Policy", "no-referrer");
    response.keep_alive(request.keep_alive());
    response.body() = detail::wayInPage(page);
    response.prepare_payload();
    if (request.method() == http::verb::head) response.body().clear();
    return response;
  }

  template <class Body>
  void reply(http::response<Body>&& response) {
    const bool keepAlive = response.keep_alive();
    stream_.expires_after(kWriteTimeout);
    http::message_generator message(std::move(response));
    beast::async_write(stream_, std::move(message),
                       [self = shared_from_this(), keepAlive](beast::error_code ec, std::size_t) {
                         if (ec || !keepAlive) {
                           self->finish();
                           return;
                         }
                         self->doRead();
                       });
  }

  void finish() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.socket().close(ignored);
    server_->connections.erase(connection_);
    server_->httpSessions.erase(connection_);
  }

  std::shared_ptr<Impl> server_;
  beast::tcp_stream stream_;
  std::uint64_t connection_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::size_t requests_ = 0;
  bool waiting_ = false;
  std::chrono::steady_clock::time_point waitingSince_;
};

}  // namespace

void Impl::doAccept() {
  acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (!self->running) return;
    if (ec) {
      if (ec != net::error::operation_aborted) {
        self->log("accept failed: " + ec.message());
        self->doAccept();
      }
      return;
    }
    if (!self->makeRoomForHttp()) {
      self->logOncePerBurst(
          "refused a connection: " + std::to_string(self->options.maxHttpConnections) +
          " HTTP connections are open and busy");
      beast::error_code ignored;
      socket.close(ignored);
    } else {
      const std::uint64_t id = self->nextConnectionId++;
      // Overlay records and effect answers are small frames: held back for coalescing they
      // arrive up to a round trip late.
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      auto session = std::make_shared<HttpSession>(self, std::move(socket), id);
      self->connections[id] = session;
      self->httpSessions[id] = session;
      session->run();
    }
    self->doAccept();
  });
}

bool Impl::makeRoomForHttp() {
  std::erase_if(httpSessions, [](const auto& entry) { return entry.second.expired(); });
  if (httpSessions.size() < options.maxHttpConnections) return true;
  std::shared_ptr<HttpSession> longest;
  for (const auto& [id, weak] : httpSessions) {
    auto session = weak.lock();
    if (session && session->waiting() &&
        (!longest || session->waitingSince() < longest->waitingSince())) {
      longest = session;
    }
  }
  if (!longest) return false;  // every one is answering a request
  logOncePerBurst("closed the HTTP connection that waited longest for a request: " +
                  std::to_string(options.maxHttpConnections) + " are open");
  longest->drop();
  return true;
}

bool Impl::makeRoomForControl() {
  if (pendingControl.size() + controlClients.size() < options.maxControlClients) return true;
  // Ids grow with time: the first one without the secret is the oldest.
  for (auto it = pendingControl.begin(); it != pendingControl.end();) {
    auto client = it->second.lock();
    if (!client) {
      it = pendingControl.erase(it);
      continue;
    }
    logOncePerBurst("control: closed the oldest client without the secret: " +
                    std::to_string(options.maxControlClients) + " are open");
    client->giveWay();
    return true;
  }
  return pendingControl.size() + controlClients.size() < options.maxControlClients;
}

void Impl::logOncePerBurst(const std::string& line) {
  auto& burst = bursts[line];
  if (!burst) burst = std::make_unique<Burst>(context);
  if (burst->open) {
    ++burst->more;
    return;
  }
  log(line);
  burst->open = true;
  endBurstLater(line, *burst);
}

void Impl::endBurstLater(const std::string& line, Burst& burst) {
  burst.timer.expires_after(kBurstWindow);
  burst.timer.async_wait([self = shared_from_this(), line, &burst](beast::error_code ec) {
    if (ec) {
      burst.open = false;
      burst.more = 0;
      return;
    }
    if (burst.more == 0) {
      burst.open = false;
      return;
    }
    self->log(line + " (" + std::to_string(burst.more) + " more times in " +
              std::to_string(std::chrono::seconds(kBurstWindow).count()) + " s)");
    burst.more = 0;
    self->endBurstLater(line, burst);
  });
}

void Impl::stopAll() {
  running = false;
  beast::error_code ignored;
  acceptor.close(ignored);
  for (auto& [line, burst] : bursts) burst->timer.cancel();
  auto open = connections;
  for (auto& [id, weak] : open) {
    if (auto connection = weak.lock()) connection->drop();
  }
}

LoopbackServer::LoopbackServer(net::io_context& context, runtime::Scheduler& scheduler,
                               ServerOptions options)
    : impl_(std::make_shared<Impl>(context, scheduler, std::move(options))) {}

LoopbackServer::~LoopbackServer() {
  impl_->listener = nullptr;
  impl_->stopAll();
}

void LoopbackServer::start() {
  if (impl_->running) return;
  auto& acceptor = impl_->acceptor;
  const auto loopback = net::ip::address_v4::loopback();
  auto bindTo = [&](std::uint16_t port, beast::error_code& ec) {
    acceptor.open(tcp::v4(), ec);
    if (ec) return;
    // No SO_REUSEADDR: a second instance must see the port as taken, not share it.
    acceptor.bind(tcp::endpoint(loopback, port), ec);
    if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
      beast::error_code ignored;
      acceptor.close(ignored);
    }
  };
  beast::error_code ec;
  bindTo(impl_->options.preferredPort, ec);
  if (ec && impl_->options.preferredPort != 0) {
    impl_->portTaken = true;
    impl_->log("port " + std::to_string(impl_->options.preferredPort) + " is taken (" +
               ec.message() + "); using a free port instead");
    ec = {};
    bindTo(0, ec);
  }
  if (ec) throw std::system_error(ec, "cannot listen on 127.0.0.1");
  impl_->port = acceptor.local_endpoint().port();
  impl_->running = true;
  impl_->doAccept();
}

void LoopbackServer::stop() {
  impl_->stopAll();
}

std::uint16_t LoopbackServer::port() const {
  return impl_->port;
}

bool LoopbackServer::portWasTaken() const {
  return impl_->portTaken;
}

std::string LoopbackServer::origin() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}

void LoopbackServer::setListener(ControlListener* listener) {
  impl_->listener = listener;
}

MediaRegistry& LoopbackServer::media() {
  return impl_->media;
}

std::string LoopbackServer::mediaUrl(std::string_view id) const {
  return origin() + "/media/" + std::string(id);
}

std::string LoopbackServer::issueSessionLink() {
  auto& codes = impl_->sessionCodes;
  if (codes.size() >= kMaxSessionCodes) codes.erase(codes.begin());
  codes.push_back(detail::randomHex(32));
  return origin() + "/session?code=" + codes.back();
}

std::size_t LoopbackServer::controlClientCount() const {
  return impl_->controlClients.size();
}

std::size_t LoopbackServer::overlayClientCount() const {
  return impl_->overlayClients.size();
}

void LoopbackServer::send(ClientId client, const Json& message) {
  auto it = impl_->controlClients.find(client);
  if (it == impl_->controlClients.end()) {
    it = impl_->overlayClients.find(client);
    if (it == impl_->overlayClients.end()) return;
  }
  if (auto target = it->second.lock()) {
    target->enqueue(std::make_shared<const std::string>(dumpJson(message)));
  }
}

void LoopbackServer::broadcast(const Json& message) {
  if (impl_->controlClients.empty()) return;
  auto frame = std::make_shared<const std::string>(dumpJson(message));
  auto clients = impl_->controlClients;
  for (auto& [id, weak] : clients) {
    if (auto target = weak.lock()) target->enqueue(frame);
  }
}

void LoopbackServer::publishOverlay(const Json& overlayMessage) {
  auto frame = std::make_shared<const std::string>(
      dumpJson(Json{{"type", "overlay"}, {"message", overlayMessage}}));
  impl_->overlayFrame = frame;
  auto clients = impl_->overlayClients;
  for (auto& [id, weak] : clients) {
    if (auto target = weak.lock()) target->enqueue(frame);
  }
}

}  // namespace kavro::server
