/*
 * Greets each connecting view with a fixed English hello and an empty dictionary, then only logs
 * the failures views report.
 */
#include "host/builtin_listener.hpp"

#include <iostream>

namespace kavro::host {

void BuiltinListener::onClientConnected(server::ClientId client) {
  Json hello = Json::object();
  hello["type"] = "hello";
  hello["locale"] = "en";
  hello["direction"] = "ltr";
  hello["dictionary"] = Json::object();
  hello["version"] = version_;
  hello["bridge"] = bridge_;
  hello["overlayUrl"] = overlayUrl_;
  sender_.send(client, hello);
}

void BuiltinListener::onClientMessage(server::ClientId client, const Json& message) {
  // Kept as Json, so a missing or non-string type matches neither name instead of throwing.
  const Json type = message.value("type", Json());
  if (type == "error" || type == "rejection") {
    // Replaces invalid UTF-8, on which a strict dump would throw.
    std::cerr << "kavro-desktop: view " << client << " reported "
              << message.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  }
}

}  // namespace kavro::host
