// One WebSocket client of the loopback server. Included by loopback_server.cpp only (see
// server_state.hpp).
#pragma once

#include <deque>

#include "core/server/detail/server_state.hpp"

namespace kavro::server::detail {

using Impl = LoopbackServer::Impl;

// One WebSocket client: the control channel or the overlay stream. Reads and writes run on the
// core thread; writes go through a bounded queue so a client that stops reading is dropped
// instead of holding memory or anyone else.
class WsClient final : public Connection, public std::enable_shared_from_this<WsClient> {
 public:
  enum class Kind { kControl, kOverlay };

  WsClient(std::shared_ptr<Impl> server, tcp::socket socket, Kind kind, std::uint64_t connection,
           bool keyed = false)
      : server_(std::move(server)),
        ws_(std::move(socket)),
        kind_(kind),
        keyed_(keyed),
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
    ws_.read_message_max(kind_ == Kind::kControl ? server_->options.maxFrameBytesBeforeSecret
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
  // An overlay client that presented the overlay page's key.
  [[nodiscard]] bool keyed() const { return keyed_; }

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
          [this](ControlListener& listener) { listener.onOverlayClientConnected(id_, keyed_); });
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

  void authenticate(bool window) {
    authenticated_ = true;
    authTimer_.cancel();
    // Set between two reads: the next one is the first that may be large.
    ws_.read_message_max(server_->options.maxControlFrameBytes);
    server_->pendingControl.erase(id_);
    server_->controlClients[id_] = weak_from_this();
    if (window) {
      server_->windowClients.insert(id_);
      if (server_->options.onWindowConnected) server_->options.onWindowConnected();
    }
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
        // The window's capability, when presented, must be right: a wrong one is no way in at all.
        const auto window = message.find("window");
        const std::string& windowSecret = server_->options.windowSecret;
        const bool holdsWindow =
            window != message.end() && window->is_string() && !windowSecret.empty() &&
            detail::secretsEqual(window->get_ref<const std::string&>(), windowSecret);
        if (window == message.end() || holdsWindow) {
          authenticate(holdsWindow);
          return !closed_;
        }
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

  // The overlay stream carries records out; back come only the keyed page's answers, anything
  // else is ignored without a word (OBS pages and tools may send what they like).
  void handleOverlayFrame(bool text, const std::string& frame) {
    if (!keyed_ || !text || detail::nestsDeeperThan(frame, kMaxJsonDepth)) return;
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
      if (keyed_) {
        server_->keyedOverlay.erase(id_);
      } else {
        --server_->overlaySockets;
      }
      server_->overlayClients.erase(id_);
      server_->callListener(
          [this](ControlListener& listener) { listener.onOverlayClientClosed(id_); });
    } else if (authenticated_) {
      server_->controlClients.erase(id_);
      server_->windowClients.erase(id_);
      server_->callListener([this](ControlListener& listener) { listener.onClientClosed(id_); });
    }
  }

  std::shared_ptr<Impl> server_;
  websocket::stream<beast::tcp_stream> ws_;
  Kind kind_;
  bool keyed_;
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

}  // namespace kavro::server::detail
