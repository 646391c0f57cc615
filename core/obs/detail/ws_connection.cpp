#include "core/obs/detail/ws_connection.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>

namespace kavro::obs::detail {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Tcp = net::ip::tcp;

// Bounds the opening and closing handshakes, so a peer that stops answering cannot hold a
// dropped socket open.
constexpr auto kHandshakeTimeout = std::chrono::seconds(10);
// A peer that stops reading cannot make us buffer without limit.
constexpr std::size_t kMaxQueuedBytes = std::size_t{16} * 1024 * 1024;

class BeastConnection final : public WsConnection,
                              public std::enable_shared_from_this<BeastConnection> {
 public:
  BeastConnection(net::io_context& context, WsAddress address, std::size_t maxMessageBytes,
                  std::weak_ptr<WsEvents> events)
      : resolver_(context),
        ws_(context),
        address_(std::move(address)),
        maxMessageBytes_(maxMessageBytes),
        events_(std::move(events)) {}

  void start() override {
    if (state_ != State::kIdle) return;
    state_ = State::kResolving;
    resolver_.async_resolve(
        address_.host, address_.port,
        [self = shared_from_this()](beast::error_code ec, const Tcp::resolver::results_type& r) {
          self->onResolve(ec, r);
        });
  }

  [[nodiscard]] bool isOpen() const override { return state_ == State::kOpen; }

  bool send(std::string text) override {
    if (state_ != State::kOpen) return false;
    queuedBytes_ += text.size();
    if (queuedBytes_ > kMaxQueuedBytes) {
      finish(true);
      return false;
    }
    queue_.push_back(std::move(text));
    if (!writing_) doWrite();
    return true;
  }

  void close() override {
    switch (state_) {
      case State::kIdle:
      case State::kResolving:
      case State::kConnecting:
      case State::kHandshaking:
        finish(true);  // as a browser does for a socket closed before it opened
        return;
      case State::kOpen:
        state_ = State::kClosing;
        ws_.async_close(websocket::close_code::normal,
                        [self = shared_from_this()](beast::error_code) { self->finish(false); });
        return;
      case State::kClosing:
      case State::kEnded:
        return;
    }
  }

  void detach() override { events_.reset(); }

 private:
  enum class State { kIdle, kResolving, kConnecting, kHandshaking, kOpen, kClosing, kEnded };

  void onResolve(beast::error_code ec, const Tcp::resolver::results_type& results) {
    if (state_ != State::kResolving) return;
    if (ec) return finish(true);
    state_ = State::kConnecting;
    beast::get_lowest_layer(ws_).async_connect(
        results, [self = shared_from_this()](beast::error_code ec2, const Tcp::endpoint&) {
          self->onConnect(ec2);
        });
  }

  void onConnect(beast::error_code ec) {
    if (state_ != State::kConnecting) return;
    if (ec) return finish(true);
    // The websocket stream keeps its own handshake timer from here on.
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = kHandshakeTimeout;
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    ws_.read_message_max(maxMessageBytes_);
    ws_.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
      request.set(beast::http::field::user_agent, "KAVRO Desktop");
    }));
    state_ = State::kHandshaking;
    ws_.async_handshake(
        address_.hostHeader, address_.target,
        [self = shared_from_this()](beast::error_code ec2) { self->onHandshake(ec2); });
  }

  void onHandshake(beast::error_code ec) {
    if (state_ != State::kHandshaking) return;
    if (ec) return finish(true);
    state_ = State::kOpen;
    if (auto events = events_.lock()) events->onWsOpen(*this);
    if (state_ == State::kOpen) doRead();
  }

  void doRead() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->onRead(ec);
    });
  }

  void onRead(beast::error_code ec) {
    if (state_ == State::kEnded) return;
    if (ec) {
      // A closing handshake (from either side) is a clean end; anything else is a drop.
      bool clean = ec == websocket::error::closed || state_ == State::kClosing;
      return finish(!clean);
    }
    std::string text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    // Like a browser, messages arriving while closing are not delivered.
    if (state_ == State::kOpen) {
      if (auto events = events_.lock()) events->onWsMessage(*this, std::move(text));
    }
    // Reading goes on while closing: it drains frames until the peer's close frame.
    if (state_ == State::kOpen || state_ == State::kClosing) doRead();
  }

  void doWrite() {
    writing_ = true;
    ws_.text(true);
    ws_.async_write(
        net::buffer(queue_.front()),
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onWrite(ec); });
  }

  void onWrite(beast::error_code ec) {
    writing_ = false;
    if (state_ == State::kEnded) return;
    if (ec) return finish(state_ != State::kClosing);
    queuedBytes_ -= queue_.front().size();
    queue_.pop_front();
    if (!queue_.empty() && state_ == State::kOpen) doWrite();
  }

  // Ends the connection once; the owner hears of it in a task of its own, so that close() never
  // calls back into the code that called it.
  void finish(bool abnormal) {
    if (state_ == State::kEnded) return;
    state_ = State::kEnded;
    resolver_.cancel();
    // Queued frames stay until this object goes: a write in flight may still refer to one.
    beast::get_lowest_layer(ws_).close();
    // The peer's close frame, when one came (a refused password is told by its code alone).
    int closeCode = static_cast<int>(ws_.reason().code);
    net::post(ws_.get_executor(), [self = shared_from_this(), abnormal, closeCode] {
      if (auto events = self->events_.lock()) events->onWsEnd(*self, abnormal, closeCode);
    });
  }

  Tcp::resolver resolver_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  WsAddress address_;
  std::size_t maxMessageBytes_;
  std::weak_ptr<WsEvents> events_;
  State state_ = State::kIdle;
  std::deque<std::string> queue_;
  std::size_t queuedBytes_ = 0;
  bool writing_ = false;
};

}  // namespace

std::shared_ptr<WsConnection> WsConnection::create(net::io_context& context, WsAddress address,
                                                   std::size_t maxMessageBytes,
                                                   std::weak_ptr<WsEvents> events) {
  return std::make_shared<BeastConnection>(context, std::move(address), maxMessageBytes,
                                           std::move(events));
}

}  // namespace kavro::obs::detail
