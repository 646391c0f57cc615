#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "core/obs/detail/ws_url.hpp"

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace kavro::obs::detail {

class WsConnection;

// What a connection reports, in the manner of a browser WebSocket: open, each message, and one
// end (abnormal when it failed or dropped without a closing handshake; `closeCode` is the code of
// the peer's close frame, 0 without one).
class WsEvents {
 public:
  virtual ~WsEvents() = default;
  virtual void onWsOpen(WsConnection& connection) = 0;
  virtual void onWsMessage(WsConnection& connection, std::string text) = 0;
  virtual void onWsEnd(WsConnection& connection, bool abnormal, int closeCode) = 0;
};

// One client WebSocket (plain ws://) on an io_context, driven by completion handlers only.
// The end is always reported as a separate task, never from inside close().
class WsConnection {
 public:
  static std::shared_ptr<WsConnection> create(boost::asio::io_context& context, WsAddress address,
                                              std::size_t maxMessageBytes,
                                              std::weak_ptr<WsEvents> events);
  virtual ~WsConnection() = default;

  // Resolves, connects and performs the opening handshake.
  virtual void start() = 0;
  // True between the opening handshake and the start of closing.
  [[nodiscard]] virtual bool isOpen() const = 0;
  // Queues one text frame; false when the socket is not open.
  virtual bool send(std::string text) = 0;
  // Starts the closing handshake, or abandons a connection still being made.
  virtual void close() = 0;
  // Stops all further events (the owner has forgotten this socket).
  virtual void detach() = 0;
};

}  // namespace kavro::obs::detail
