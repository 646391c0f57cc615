// What the loopback server's connections share: Beast's names, the limits and the server's own
// state (LoopbackServer::Impl). Only loopback_server.cpp includes this, ws_client.hpp and
// http_session.hpp, so that Boost.Beast stays in one translation unit: it is slow to compile.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/scheduler.hpp"
#include "core/server/detail/http_rules.hpp"
#include "core/server/loopback_server.hpp"

namespace kavro::server {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;  // NOLINT(readability-identifier-naming): the Asio spelling

namespace detail {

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
inline std::string printable(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 80)) {
    out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  }
  if (text.size() > 80) out += "...";
  return out;
}

inline std::string dumpJson(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Something the server can cut off when it stops.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual void drop() = 0;
};

inline std::string milliseconds(std::chrono::milliseconds time) {
  return std::to_string(time.count()) + " ms";
}

class WsClient;
class HttpSession;

}  // namespace detail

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
  // Whether a new keyed overlay socket may open, closing the oldest keyed one when every keyed
  // place is taken (only the key's holders are there: the newest is a reloaded OBS page).
  bool makeRoomForKeyedOverlay();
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
  std::vector<std::string>
      windowCodes;                   // one-time links that also hand over the window's capability
  std::set<ClientId> windowClients;  // authenticated with the window's capability
  std::shared_ptr<const std::string> overlayFrame;
  ClientId nextClientId = 1;
  std::uint64_t nextConnectionId = 1;
  std::map<std::uint64_t, std::weak_ptr<detail::Connection>> connections;  // all, by connection id
  std::map<std::uint64_t, std::weak_ptr<detail::HttpSession>> httpSessions;  // not (yet) upgraded
  std::map<ClientId, std::weak_ptr<detail::WsClient>> pendingControl;  // without the secret yet
  std::map<ClientId, std::weak_ptr<detail::WsClient>> controlClients;  // authenticated only
  std::map<ClientId, std::weak_ptr<detail::WsClient>> overlayClients;  // after the handshake
  std::size_t overlaySockets = 0;  // without the key, from the upgrade on
  std::map<ClientId, std::weak_ptr<detail::WsClient>> keyedOverlay;  // with it, from the upgrade on
  std::map<std::string, std::unique_ptr<Burst>> bursts;
};

}  // namespace kavro::server
