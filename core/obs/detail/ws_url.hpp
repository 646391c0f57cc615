#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavro::obs::detail {

// Where a WebSocket connection goes, taken from a URL.
struct WsAddress {
  std::string host;        // for the resolver: a name or an address, IPv6 without brackets
  std::string port;        // decimal
  std::string hostHeader;  // the Host header: host, with ":port" when not the default
  std::string target;      // path and query, percent-encoded, never empty
};

// A URL accepted or refused by the WebSocket layer.
struct ParsedWsUrl {
  std::optional<WsAddress> address;
  std::string error;  // the refusal sentence when `address` is empty
};

// Reads a plain WebSocket URL as the user typed it: surrounding white space is ignored, the
// scheme is "ws" (or "http", which browsers also accept for WebSockets), the port defaults to
// 80, user information is dropped and a fragment is refused. Secure schemes are refused: OBS
// serves plain ws:// on the local machine.
ParsedWsUrl parseWsUrl(std::string_view url);

}  // namespace kavro::obs::detail
