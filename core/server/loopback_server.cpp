// The server's start, stop and public calls, and the accepting loop. Its connections are in
// detail/ws_client.hpp and detail/http_session.hpp; this is the one translation unit that
// includes Boost.Beast: keep it that way, Beast is slow to compile.
#include "core/server/loopback_server.hpp"

#include <system_error>

#include "core/server/detail/http_session.hpp"
#include "core/server/detail/server_state.hpp"
#include "core/server/detail/ws_client.hpp"

#ifndef KAVRO_DEFAULT_PORT
// Binds a listener on the loopback address, turns each accepted socket into an HttpSession and
// passes the public calls on to one shared Impl. start() binds and arms the first accept; each
// accept handler makes room, lists the new session and arms the next, until stopAll() clears
// running and closes the acceptor. Pending handlers hold the Impl too, so it can outlive the
// LoopbackServer. The client maps hold weak pointers, so an entry must be locked before use and
// may have expired.
#define KAVRO_DEFAULT_PORT 47800
#endif

namespace kavro::server {

using detail::dumpJson;
using detail::HttpSession;
using detail::kBurstWindow;
using detail::kMaxSessionCodes;
using Impl = LoopbackServer::Impl;

std::uint16_t defaultPort() {
  return static_cast<std::uint16_t>(KAVRO_DEFAULT_PORT);
}

std::string generateSessionSecret() {
  return detail::randomHex(32);
}

void Impl::doAccept() {
  acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (!self->running) return;
    if (ec) {
      // Closing the acceptor completes the pending accept with operation_aborted, which ends the
      // loop; after another error the accept is armed again.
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

// Expired entries are purged first, since they would count towards the limit. With a limit of 128,
// a new connection passes at once while 127 are live; at 128 the waiting session with the earliest
// waitingSince() is dropped for it. Sessions that are answering a request are not closed, so the
// result is false when none is waiting.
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

// Clients with and without the secret share one limit, but only those without it can be closed.
// With a limit of 16, 10 admitted and 6 pending clients, the oldest live pending one gives way;
// with 16 admitted and none pending, the answer is false.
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
  // Reached when no pending client was alive: erasing the expired entries may have freed a place,
  // so count again.
  return pendingControl.size() + controlClients.size() < options.maxControlClients;
}

bool Impl::makeRoomForKeyedOverlay() {
  std::erase_if(keyedOverlay, [](const auto& entry) { return entry.second.expired(); });
  if (keyedOverlay.size() < options.maxKeyedOverlayClients) return true;
  // Ids grow with time: the first is the oldest.
  if (auto oldest = keyedOverlay.begin()->second.lock()) {
    logOncePerBurst("overlay: closed the oldest page with the key: " +
                    std::to_string(options.maxKeyedOverlayClients) + " are open");
    keyedOverlay.erase(keyedOverlay.begin());
    oldest->drop();
  }
  return true;
}

// Bursts are keyed by the whole text, so lines that differ only in a number are counted apart.
// When a line comes five times within one window, the first is logged at once and the other four
// are summed up as "4 more times" when the timer fires.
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
  // The handler refers to the Burst itself, which sits on the heap behind a unique_ptr in bursts;
  // self keeps the Impl that owns it alive until the handler has run.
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
    // Repeats came, so the burst stays open for another window. It closes after a window without
    // repeats, and the next such line is then logged at once.
    self->endBurstLater(line, burst);
  });
}

void Impl::stopAll() {
  running = false;
  beast::error_code ignored;
  acceptor.close(ignored);
  for (auto& [line, burst] : bursts) burst->timer.cancel();
  // Walk a copy, so that an entry removed from connections during drop() cannot invalidate the
  // loop.
  auto open = connections;
  for (auto& [id, weak] : open) {
    if (auto connection = weak.lock()) connection->drop();
  }
}

LoopbackServer::LoopbackServer(net::io_context& context, runtime::Scheduler& scheduler,
                               ServerOptions options)
    : impl_(std::make_shared<Impl>(context, scheduler, std::move(options))) {}

LoopbackServer::~LoopbackServer() {
  // Clear the listener first, so that the drops below are not reported to an object that may
  // already be gone; stop() leaves it set.
  impl_->listener = nullptr;
  impl_->stopAll();
}

void LoopbackServer::start() {
  if (impl_->running) return;
  auto& acceptor = impl_->acceptor;
  const auto loopback = net::ip::address_v4::loopback();
  // Closes the acceptor again when bind or listen fails, because the second attempt with port 0
  // has to open it anew.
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
  // Ask the socket for its port: after binding to 0 the system has chosen the number.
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

// Window codes have a list of their own, so issuing many session links cannot push one out. Within
// each list the oldest code is discarded at the limit.
std::string LoopbackServer::issueWindowLink() {
  auto& codes = impl_->windowCodes;
  if (codes.size() >= kMaxSessionCodes) codes.erase(codes.begin());
  codes.push_back(detail::randomHex(32));
  return origin() + "/session?code=" + codes.back();
}

bool LoopbackServer::holdsBridge(ClientId client) const {
  return impl_->options.windowSecret.empty() || impl_->windowClients.contains(client);
}

std::size_t LoopbackServer::controlClientCount() const {
  return impl_->controlClients.size();
}

std::size_t LoopbackServer::overlayClientCount() const {
  return impl_->overlayClients.size();
}

void LoopbackServer::send(ClientId client, const Json& message) {
  // Control clients are looked up first, then overlay pages, which must be keyed to be sent
  // anything here. An unknown or expired client is skipped silently.
  auto it = impl_->controlClients.find(client);
  if (it == impl_->controlClients.end()) {
    it = impl_->overlayClients.find(client);
    if (it == impl_->overlayClients.end()) return;
    auto overlay = it->second.lock();
    if (!overlay || !overlay->keyed()) return;
  }
  if (auto target = it->second.lock()) {
    target->enqueue(std::make_shared<const std::string>(dumpJson(message)));
  }
}

void LoopbackServer::broadcast(const Json& message) {
  if (impl_->controlClients.empty()) return;
  // The message is serialised once and its frame shared by all the clients. The loop walks a copy
  // of the map, so it stays valid if enqueue() leads to a client being removed.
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
