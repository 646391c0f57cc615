#pragma once

#include <cstdint>

#include "core/common/json.hpp"

namespace kavro::server {

// One connected view (the desktop window, a browser tab in preview, an e2e test page).
using ClientId = std::uint64_t;

// What the loopback server reports to the application. Called on the core thread only, and only
// for clients that passed the Host, Origin and session-secret checks.
class ControlListener {
 public:
  virtual ~ControlListener() = default;
  virtual void onClientConnected(ClientId client) = 0;
  // One parsed JSON object from the client ("intent", "effectDone", "voices", "error",
  // "rejection"). Frames that are not JSON objects never get here.
  virtual void onClientMessage(ClientId client, const Json& message) = 0;
  virtual void onClientClosed(ClientId client) = 0;
  // Overlay stream clients (the page OBS shows). They need no secret, so what they send is only
  // ever an answer to what was sent to them: effect completions and paint acknowledgements.
  // `keyed`: the client presented the overlay page's key (ServerOptions::overlayKey); only such
  // clients may be sent effects.
  virtual void onOverlayClientConnected(ClientId /*client*/, bool /*keyed*/) {}
  virtual void onOverlayClientMessage(ClientId /*client*/, const Json& /*message*/) {}
  virtual void onOverlayClientClosed(ClientId /*client*/) {}
};

// What the application can send. Implemented by the loopback server; core thread only. Sends are
// queued per client with a bound: a client that does not read is dropped, never waited for.
class ControlSender {
 public:
  virtual ~ControlSender() = default;
  // To a control client, or to a keyed overlay stream client (only effects go there; an overlay
  // client without the key is sent nothing this way).
  virtual void send(ClientId client, const Json& message) = 0;
  virtual void broadcast(const Json& message) = 0;
  // The overlay record for the read-only overlay stream (and nothing else ever goes there).
  virtual void publishOverlay(const Json& overlayMessage) = 0;
  // Whether the host's native commands may act for this client: every authenticated client,
  // unless the run ties them to the window the host opened (a browser window in app mode), whose
  // link carried a capability of its own.
  [[nodiscard]] virtual bool holdsBridge(ClientId /*client*/) const { return true; }
};

}  // namespace kavro::server
