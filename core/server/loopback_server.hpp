#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/server/bundle.hpp"
#include "core/server/control.hpp"
#include "core/server/media_registry.hpp"

namespace boost::asio {
class io_context;
}

namespace kavro::runtime {
class Scheduler;
}

namespace kavro::server {

// The port the server tries first (build setting KAVRO_DEFAULT_PORT), so that the overlay address
// given to OBS survives restarts.
std::uint16_t defaultPort();

// 32 random bytes as hex: the per-run secret of the control channel.
std::string generateSessionSecret();

struct ServerOptions {
  std::uint16_t preferredPort = defaultPort();  // 0: any free port
  std::string sessionSecret;
  // The capability of the window the host opened itself (an app-mode browser window): only a
  // control client that presents it holds the native bridge. Empty: every client does.
  std::string windowSecret;
  // Called each time a control client presents the window's capability (core thread).
  std::function<void()> onWindowConnected;
  std::shared_ptr<const Bundle> bundle;
  std::string serviceOrigin;  // the default service origin, for the content security policy
  // A control frame may be this large once its client holds the secret: a settings backup read in
  // a browser tab (up to 8 MiB of text) comes as one frame, escaped in JSON. Before that, only the
  // secret's own small frame may come.
  std::size_t maxControlFrameBytes = std::size_t{24} << 20;
  std::size_t maxFrameBytesBeforeSecret = std::size_t{16} << 10;
  std::size_t maxOverlayFrameBytes = std::size_t{64} << 10;
  // Bytes queued for one client beyond which that client is dropped (it does not read).
  std::size_t maxQueuedBytes = std::size_t{16} << 20;
  std::chrono::milliseconds authTimeout{5000};
  // Each kind of connection has its own limit, so that no kind can crowd out another. When every
  // HTTP slot is taken, the connection that has waited longest for a request (its headers, or the
  // rest of a body) gives way; when every control slot is taken, the oldest one that has not yet
  // sent the secret does. So idle, half-open and slow connections can never keep the window's own
  // channel or a new page out.
  std::size_t maxHttpConnections = 128;
  std::size_t maxControlClients = 16;
  std::size_t maxOverlayClients = 64;
  // The overlay page's per-install key (a query parameter "key" of its address and its socket).
  // Only sockets that present it count as OBS's page: they have places of their own (when these
  // are full, the oldest keyed socket gives way) and only they may be sent effects. Sockets without
  // it still get the overlay records. Empty: no socket is keyed.
  std::string overlayKey;
  std::size_t maxKeyedOverlayClients = 8;
  // A new connection's request headers must arrive within this time; a kept-alive connection may
  // then wait this long for its next request.
  std::chrono::milliseconds requestHeaderTimeout{5000};
  std::chrono::milliseconds keepAliveTimeout{5000};
  // Overlay clients are pinged after half this time without a frame, and dropped at its end.
  std::chrono::milliseconds overlayIdleTimeout{20000};
  // One line per refused request, dropped frame or dropped client (refusals for lack of room: one
  // per burst); stderr when not set.
  std::function<void(std::string_view)> log;
};

// The loopback HTTP/WebSocket server: the UI bundle, the control channel (/control), the
// read-only overlay stream (/overlay), registered media files (/media/<id>) and the one-time way
// in for browser preview (/session?code=…, and /way-in, the page that says how to get a link).
// Binds 127.0.0.1 only and answers only requests whose Host names the loopback origin. Runs on
// the io_context's thread (the core thread); every method must be called there, or before that
// thread runs.
class LoopbackServer final : public ControlSender {
 public:
  LoopbackServer(boost::asio::io_context& context, runtime::Scheduler& scheduler,
                 ServerOptions options);
  ~LoopbackServer() override;
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Binds the preferred port, or a free port when it is taken (portWasTaken() then says so), and
  // starts accepting. Throws std::system_error when no port can be bound at all.
  void start();
  // Stops accepting and drops every client (the listener hears onClientClosed for each).
  void stop();

  [[nodiscard]] std::uint16_t port() const;
  [[nodiscard]] bool portWasTaken() const;
  // "http://127.0.0.1:<port>"
  [[nodiscard]] std::string origin() const;

  void setListener(ControlListener* listener);
  ControlSender& sender() { return *this; }
  MediaRegistry& media();
  // origin() + "/media/" + id
  [[nodiscard]] std::string mediaUrl(std::string_view id) const;

  // A fresh one-time link that lets a browser tab in (browser preview). Each link works once:
  // opening it redirects to "/#session=<secret>", and the page moves the secret from its address
  // into its session storage (the fragment is never sent to a server, and no cookie is ever set,
  // since cookies are not tied to a port and would reach every other local service).
  std::string issueSessionLink();
  // The same, for the window the host opens: the page it leads to also gets the window's
  // capability ("/#session=<secret>&window=<capability>"). Needs options.windowSecret.
  std::string issueWindowLink();

  [[nodiscard]] std::size_t controlClientCount() const;
  [[nodiscard]] std::size_t overlayClientCount() const;

  // ControlSender
  void send(ClientId client, const Json& message) override;
  void broadcast(const Json& message) override;
  void publishOverlay(const Json& overlayMessage) override;
  [[nodiscard]] bool holdsBridge(ClientId client) const override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace kavro::server
