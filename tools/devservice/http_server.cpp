// The only file that sees Boost.Beast: it turns sockets into HttpRequest values for the Service
// and writes its HttpResponse values back.
#include "tools/devservice/http_server.hpp"

#include <array>
#include <csignal>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "tools/devservice/responses.hpp"
#include "tools/devservice/service.hpp"

namespace kavro::devservice {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;
using Tcp = net::ip::tcp;

namespace {

constexpr std::uint32_t kHeaderLimit = 16 * 1024;
constexpr auto kReadTimeout = std::chrono::seconds(60);
constexpr auto kWriteTimeout = std::chrono::seconds(30);
constexpr auto kLingerTimeout = std::chrono::seconds(5);
// 64 MiB, the most that is read and thrown away after a final answer.
constexpr std::size_t kLingerBytes = std::size_t{64} * 1024 * 1024;

}  // namespace

// Member order matters. The acceptor, timers and signal set are built on io, so they follow it.
// Handlers still pending when io is destroyed own sessions that refer to service and options, so
// those two come first and are destroyed last.
struct DevServer::Impl {
  // The options are copied before they are moved into the service; this relies on options being
  // declared ahead of service.
  explicit Impl(ServiceOptions opts) : options(opts), service(std::move(opts)) {}

  void accept();
  void scheduleLive();
  void runLoop();

  ServiceOptions options;
  Service service;
  net::io_context io{1};
  Tcp::acceptor acceptor{io};
  net::steady_timer acceptRetry{io};
  net::steady_timer liveTimer{io};
  std::optional<net::signal_set> signals;
  std::thread thread;
  std::uint16_t port = 0;
};

namespace {

// One connection: read a request, answer it (after the injected delay, if any), repeat while the
// client keeps the connection alive.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(Tcp::socket socket, Service& service, const ServiceOptions& options)
      : stream_(std::move(socket)),
        delayTimer_(stream_.get_executor()),
        service_(service),
        options_(options) {
    beast::error_code ec;
    auto peer = stream_.socket().remote_endpoint(ec);
    // If the peer address cannot be read, the connection counts as not loopback.
    loopback_ = !ec && peer.address().is_loopback();
  }

  // Separate from the constructor because shared_from_this needs a shared_ptr that already owns
  // the session. From here on the pending handlers hold it, and it is destroyed when none is left.
  void start() { readHeader(); }

 private:
  void readHeader() {
    // A parser handles one message, so each request gets a new one. buffer_ is kept, since it may
    // already hold the first bytes of the next request.
    parser_.emplace();
    parser_->body_limit(options_.maxBodyBytes);
    parser_->header_limit(kHeaderLimit);
    // Nothing renews this deadline before the answer is written, so the 60 seconds cover the idle
    // wait, the header and the body together.
    stream_.expires_after(kReadTimeout);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
  }

  void onHeader(beast::error_code ec) {
    if (ec) return onReadError(ec);
    auto& request = parser_->get();
    if (beast::iequals(request[http::field::expect], "100-continue")) {
      // Clients that ask before sending a large body would otherwise wait a second for nothing.
      auto interim =
          std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
      // The handler captures interim to keep the message alive until the write has finished.
      http::async_write(
          stream_, *interim,
          [self = shared_from_this(), interim](beast::error_code writeEc, std::size_t) {
            if (writeEc) return self->close();
            self->readBody();
          });
      return;
    }
    readBody();
  }

  void readBody() {
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onBody(ec); });
  }

  void onReadError(beast::error_code ec) {
    // In these cases the client has gone, has been silent too long or the operation was cancelled,
    // so there is nobody to answer. The errors below get an answer but end the connection, because
    // the position of the next request in the stream is unknown.
    if (ec == http::error::end_of_stream || ec == net::error::operation_aborted ||
        ec == beast::error::timeout || ec == net::error::connection_reset ||
        ec == net::error::eof) {
      return close();
    }
    if (ec == http::error::body_limit)
      return respond(errorResponse(413, "Request body is too large."), false);
    if (ec == http::error::header_limit)
      return respond(errorResponse(431, "Request headers are too large."), false);
    respond(errorResponse(400, "Malformed HTTP request."), false);
  }

  void onBody(beast::error_code ec) {
    if (ec) return onReadError(ec);
    // Takes the message out of the parser, which readHeader replaces before the next read.
    auto request = parser_->release();
    keepAlive_ = request.keep_alive();

    HttpRequest input;
    input.method = std::string(request.method_string());
    input.target = std::string(request.target());
    input.host = std::string(request[http::field::host]);
    input.origin = std::string(request[http::field::origin]);
    input.authorization = std::string(request[http::field::authorization]);
    input.contentType = std::string(request[http::field::content_type]);
    input.body = std::move(request.body());
    input.loopbackPeer = loopback_;

    // Runs on the I/O thread, so other connections wait until it returns. An injected delay is
    // therefore carried in the response and waited for with a timer instead of a sleep.
    HttpResponse output = service_.handle(input);
    if (options_.logRequests) {
      // The path only: queries carry widget tokens.
      auto path = input.target.substr(0, input.target.find('?'));
      std::printf("%s %s -> %d\n", input.method.c_str(), path.c_str(), output.status);
      std::fflush(stdout);
    }
    respond(std::move(output), keepAlive_);
  }

  void respond(HttpResponse output, bool keepAlive) {
    if (output.drop) {
      if (output.delay.count() <= 0) return close();
      delayTimer_.expires_after(output.delay);
      // The error code is ignored because the connection closes whether the timer fired or was
      // cancelled.
      delayTimer_.async_wait([self = shared_from_this()](beast::error_code) { self->close(); });
      return;
    }
    // A member, because the asynchronous write needs it until it completes. Resetting it removes
    // the headers of the previous answer on this connection.
    response_ = {};
    response_.version(11);
    response_.result(static_cast<unsigned>(output.status));
    response_.set(http::field::server, "kavro-devservice");
    response_.set(http::field::cache_control, "no-store");
    if (!output.contentType.empty() && output.status != 204)
      response_.set(http::field::content_type, output.contentType);
    // Applied after the defaults, so the service can override any of them, such as the cache rule.
    for (const auto& [name, value] : output.headers) response_.set(name, value);
    if (output.status != 204 && output.status != 304) response_.body() = std::move(output.body);
    response_.keep_alive(keepAlive);
    // Derives Content-Length from the body, so it has to follow the body and precede the removal
    // for 204.
    response_.prepare_payload();
    // A 204 has no body and must not announce a length.
    if (output.status == 204) response_.erase(http::field::content_length);
    keepAlive_ = keepAlive;

    if (output.delay.count() > 0) {
      delayTimer_.expires_after(output.delay);
      delayTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (ec) return self->close();
        self->write();
      });
      return;
    }
    write();
  }

  void write() {
    // Set only after an injected delay has passed, so the delay does not use up the write time.
    stream_.expires_after(kWriteTimeout);
    http::async_write(stream_, response_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        if (ec) return self->close();
                        if (!self->keepAlive_) return self->lingerAndClose();
                        self->readHeader();
                      });
  }

  // After an answer that ends the connection (a refused oversized body, say), the client may
  // still be sending. Closing at once would reset the connection and could destroy the answer
  // before the client reads it, so stop sending and swallow what still arrives, for a bounded
  // time and amount.
  void lingerAndClose() {
    beast::error_code ignored;
    stream_.socket().shutdown(Tcp::socket::shutdown_send, ignored);
    // drain does not renew this, so five seconds is the limit for the whole wait and not for each
    // read.
    stream_.expires_after(kLingerTimeout);
    drain();
  }

  void drain() {
    stream_.async_read_some(net::buffer(scratch_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->drained_ += n;
                              // The client closing its side arrives here as an error too, and is
                              // the usual end.
                              if (ec || self->drained_ > kLingerBytes) return self->close();
                              self->drain();
                            });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(Tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> response_;
  net::steady_timer delayTimer_;
  Service& service_;
  const ServiceOptions& options_;
  bool loopback_ = false;
  bool keepAlive_ = false;
  std::array<char, std::size_t{16} * 1024> scratch_{};
  std::size_t drained_ = 0;
};

}  // namespace

void DevServer::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, Tcp::socket socket) {
    // Also ends the chain when the acceptor is not open, so listen has to succeed before run or
    // start.
    if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors and the like: wait a moment instead of spinning.
      std::fprintf(stderr, "devservice: accept failed: %s\n", ec.message().c_str());
      acceptRetry.expires_after(std::chrono::milliseconds(100));
      acceptRetry.async_wait([this](beast::error_code waitEc) {
        if (!waitEc) accept();
      });
      return;
    }
    std::make_shared<HttpSession>(std::move(socket), service, options)->start();
    // One accept is pending at a time; without this call the server would take a single
    // connection.
    accept();
  });
}

// The next wait is set only after a tick has finished, so ticks cannot overlap. They run on the
// same thread as the requests, which is why the service is used here without a lock. An interval
// of 0 or less turns them off.
void DevServer::Impl::scheduleLive() {
  if (options.liveIntervalMs <= 0) return;
  liveTimer.expires_after(std::chrono::milliseconds(options.liveIntervalMs));
  liveTimer.async_wait([this](beast::error_code ec) {
    if (ec) return;
    service.liveTick();
    scheduleLive();
  });
}

// An exception from a handler leaves io.run, is logged, and the loop resumes with the remaining
// handlers, so one failing request does not end the server. A normal return means that io was
// stopped or has no work left.
void DevServer::Impl::runLoop() {
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "devservice: I/O loop error: %s\n", e.what());
    }
  }
}

DevServer::DevServer(ServiceOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

DevServer::~DevServer() {
  // The thread has to be joined before impl_ goes away, since it uses impl_ and destroying a
  // joinable std::thread terminates the program.
  stop();
}

std::uint16_t DevServer::listen() {
  beast::error_code ec;
  Tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), impl_->options.port);
  auto& acceptor = impl_->acceptor;
  // Each step runs only if the one before succeeded, so the exception reports the first failure.
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    throw std::runtime_error("could not listen on 127.0.0.1:" +
                             std::to_string(impl_->options.port) + ": " + ec.message());
  }
  // With port 0 the system picks a free one, so the actual number is read back and given to the
  // service before requests are served.
  impl_->port = acceptor.local_endpoint().port();
  impl_->service.setPort(impl_->port);
  return impl_->port;
}

// Blocks the calling thread until the loop ends, by a signal or by stop.
void DevServer::run(bool handleSignals) {
  if (handleSignals) {
    impl_->signals.emplace(impl_->io, SIGINT, SIGTERM);
    impl_->signals->async_wait([this](beast::error_code ec, int) {
      if (!ec) impl_->io.stop();
    });
  }
  impl_->accept();
  impl_->scheduleLive();
  impl_->runLoop();
}

void DevServer::start() {
  // The first operations are queued before the thread exists, so the acceptor and timers are not
  // touched from two threads at once.
  impl_->accept();
  impl_->scheduleLive();
  impl_->thread = std::thread([impl = impl_.get()] { impl->runLoop(); });
}

void DevServer::stop() {
  impl_->io.stop();
  // A thread cannot join itself, so a call from within a handler only stops the loop. After run
  // there is no thread to join, and a repeated call does nothing more.
  if (impl_->thread.joinable() && impl_->thread.get_id() != std::this_thread::get_id())
    impl_->thread.join();
}

std::uint16_t DevServer::port() const {
  return impl_->port;
}

std::string DevServer::origin() const {
  return impl_->service.origin();
}

std::string DevServer::widgetToken() const {
  return impl_->service.widgetToken();
}

}  // namespace kavro::devservice
