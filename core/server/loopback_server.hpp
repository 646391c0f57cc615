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
  std::shared_ptr<const Bundle> bundle;
  std::string serviceOrigin;  // the default service origin, for the content security policy
  // Browser preview: the interface's page is served only to a browser that came in through a
  // one-time link (it holds the session cookie); any other gets a short page saying how to get a
  // link. The overlay page (/?overlay=1) and the bundle's other files stay open, as OBS needs
  // them. Off for the desktop window, whose page gets the secret from the host instead.
  bool pageNeedsSession = false;
  std::size_t maxControlFrameBytes = std::size_t{1} << 20;
  std::size_t maxOverlayFrameBytes = std::size_t{64} << 10;
  // Bytes queued for one client beyond which that client is dropped (it does not read).
  std::size_t maxQueuedBytes = std::size_t{16} << 20;
  std::chrono::milliseconds authTimeout{5000};
  std::size_t maxConnections = 256;
  // One line per refused request, dropped frame or dropped client; stderr when not set.
  std::function<void(std::string_view)> log;
};

// The loopback HTTP/WebSocket server: the UI bundle, the control channel (/control), the
// read-only overlay stream (/overlay), registered media files (/media/<id>) and the one-time way
// in for browser preview (/session?code=…). Binds 127.0.0.1 only and answers only requests whose
// Host names the loopback origin. Runs on the io_context's thread (the core thread); every method
// must be called there, or before that thread runs.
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

  // A fresh one-time link that lets a browser in (browser preview): opening it sets the session
  // cookie and redirects to "/". Each link works once.
  std::string issueSessionLink();

  [[nodiscard]] std::size_t controlClientCount() const;
  [[nodiscard]] std::size_t overlayClientCount() const;

  // ControlSender
  void send(ClientId client, const Json& message) override;
  void broadcast(const Json& message) override;
  void publishOverlay(const Json& overlayMessage) override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace kavro::server
