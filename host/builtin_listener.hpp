#pragma once

#include <string>

#include "core/server/control.hpp"

namespace kavro::host {

// Stands in for the application shell in builds without it: greets each view with a "hello"
// (English, empty dictionary) so the window, the control channel and the bridge can be checked
// end to end.
class BuiltinListener final : public server::ControlListener {
 public:
  BuiltinListener(server::ControlSender& sender, std::string version, bool bridge,
                  std::string overlayUrl)
      : sender_(sender),
        version_(std::move(version)),
        bridge_(bridge),
        overlayUrl_(std::move(overlayUrl)) {}

  void onClientConnected(server::ClientId client) override;
  void onClientMessage(server::ClientId client, const Json& message) override;
  void onClientClosed(server::ClientId /*client*/) override {}

 private:
  server::ControlSender& sender_;
  std::string version_;
  bool bridge_;
  std::string overlayUrl_;
};

}  // namespace kavro::host
