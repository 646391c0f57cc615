// One HTTP connection of the loopback server. Included by loopback_server.cpp only (see
// server_state.hpp).
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/server/detail/server_state.hpp"
#include "core/server/detail/way_in_pages.hpp"
#include "core/server/detail/ws_client.hpp"

namespace kavro::server::detail {

// A body that sends one byte range of an open file, read in chunks as the socket takes them.
// (Beast's body concept fixes the member names.)
struct FileRangeBody {
  // The file must already be open, and the range must lie inside it: offset is the first byte to
  // send, and length counts bytes from there. A length of 0 sends an empty body without reading.
  struct value_type {  // NOLINT(readability-identifier-naming)
    beast::file file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };

  // prepare_payload asks this for the Content-Length, so it has to equal exactly what the writer
  // will deliver.
  static std::uint64_t size(const value_type& body) { return body.length; }

  class writer {  // NOLINT(readability-identifier-naming)
   public:
    using const_buffers_type = net::const_buffer;  // NOLINT(readability-identifier-naming)

    // The body comes by non-const reference because seeking and reading move the file's position.
    template <bool isRequest, class Fields>
    writer(http::header<isRequest, Fields>& /*header*/, value_type& body)
        : body_(body), remain_(body.length) {}

    // Runs once before the first get(), so the reads there simply follow on from the offset.
    void init(beast::error_code& ec) { body_.file.seek(body_.offset, ec); }

    // Hands out the next chunk and whether more follow. With 64 KiB chunks, a range of 150000
    // bytes normally goes out as 65536, 65536 and 18928 bytes, flagged true, true and false.
    boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
      ec = {};
      if (remain_ == 0) return boost::none;
      // The minimum is taken in 64 bits before narrowing, so a range larger than size_t cannot
      // wrap.
      auto amount = static_cast<std::size_t>(std::min<std::uint64_t>(remain_, buffer_.size()));
      std::size_t got = body_.file.read(buffer_.data(), amount, ec);
      if (ec) return boost::none;
      if (got == 0) {
        // The file shrank while it was being sent.
        ec = make_error_code(std::errc::io_error);
        // The Content-Length has already been promised, so a short body cannot end normally: the
        // error fails the write, and the handler in reply() closes the connection.
        return boost::none;
      }
      // Counts what was really read, not what was asked for; a short read only means another
      // round.
      remain_ -= got;
      return {{net::const_buffer(buffer_.data(), got), remain_ > 0}};
    }

   private:
    // Refers to the body inside the response being sent, so that response must outlive the writer.
    value_type& body_;
    std::uint64_t remain_;
    // Reused by each get(): a chunk's bytes hold only until the next call, which Beast makes once
    // the previous chunk has been written.
    std::array<char, kFileChunk> buffer_{};
  };
};

// One HTTP connection: requests answered one after another (keep-alive), until it turns into a
// WebSocket or closes.
class HttpSession final : public Connection, public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(std::shared_ptr<Impl> server, tcp::socket socket, std::uint64_t connection)
      : server_(std::move(server)), stream_(std::move(socket)), connection_(connection) {}

  // Separate from the constructor because doRead() calls shared_from_this(), which needs the
  // session to be owned by a shared_ptr already.
  void run() { doRead(); }

  // Closes the connection and frees its slot at once (the pending read ends quietly later).
  void drop() override {
    // Closing makes the pending read or write complete with an error, and its handler still holds
    // the session. That handler then calls finish(), which is harmless a second time: closing
    // again ignores the error and erasing a missing id does nothing.
    beast::error_code ignored;
    stream_.socket().close(ignored);
    server_->connections.erase(connection_);
    server_->httpSessions.erase(connection_);
  }

  // Waiting for a request's headers (a fresh, idle or half-open connection), and since when.
  [[nodiscard]] bool waiting() const { return waiting_; }
  [[nodiscard]] std::chrono::steady_clock::time_point waitingSince() const { return waitingSince_; }

 private:
  // Starts one turn of the connection: headers, then a body if there is one, then handle() and a
  // reply, which either comes back here or finishes the session. Only one read or write is under
  // way at a time.
  void doRead() {
    // A Beast parser takes a single message, so each request gets a fresh one. The buffer is kept,
    // since it may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    parser_->body_limit(kMaxBodyBytes);
    // One deadline for all of the headers, however slowly they trickle in.
    stream_.expires_after(requests_ == 0 ? server_->options.requestHeaderTimeout
                                         : server_->options.keepAliveTimeout);
    // Set together with the start time below, so waitingSince() means something whenever waiting()
    // is true.
    waiting_ = true;
    waitingSince_ = std::chrono::steady_clock::now();
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
  }

  void onHeader(beast::error_code ec) {
    // After the headers, is_done() means that no body follows, so the request is complete and goes
    // straight on. Errors take the same way, and onRead() sorts them.
    if (ec || parser_->is_done()) {
      waiting_ = false;
      onRead(ec);
      return;
    }
    // A body follows. Whom it is for and whence it comes are known now: a refusal never waits
    // for the body (it is not read, and the connection closes).
    if (refuseEarly(parser_->get(), true)) {
      waiting_ = false;
      return;
    }
    // One deadline for the whole body, however slowly it trickles in; meanwhile the request still
    // counts as waiting (since its start), so it gives way when places run out.
    stream_.expires_after(kBodyTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code readError, std::size_t) {
                       // Cleared only here for a request with a body. The refusal or the handling
                       // that follows must no longer count as waiting, or the session could be
                       // closed in the middle of its reply.
                       self->waiting_ = false;
                       self->onRead(readError);
                     });
  }

  // Answers a request that is for another host, from another site's page or (with a body still
  // to come) of a method this server never takes. True when it was answered.
  bool refuseEarly(const Request& request, bool bodyPending) {
    // A page from a foreign name that resolves to the loopback address still sends that name as
    // Host, so this check catches what the address alone does not.
    const std::string_view host = request[http::field::host];
    if (!detail::isLoopbackHost(host, server_->port)) {
      server_->log("refused a request for host '" + printable(host) + "'");
      reply(textResponse(request, http::status::forbidden, "Forbidden host.\n", true));
      return true;
    }
    // Our own pages send our origin or none; upgrades check theirs with the kind of socket.
    const std::string_view origin = request[http::field::origin];
    if (!origin.empty() && !websocket::is_upgrade(request) &&
        !detail::isLoopbackOrigin(origin, server_->port)) {
      server_->logOncePerBurst("refused a request from origin '" + printable(origin) + "'");
      reply(textResponse(request, http::status::forbidden, "Forbidden origin.\n", true));
      return true;
    }
    // GET and HEAD pass even with a body: it is read within the limit and then left unused. For
    // other methods without a body, handle() gives the 405 and may keep the connection.
    if (bodyPending && request.method() != http::verb::get &&
        request.method() != http::verb::head) {
      auto response =
          textResponse(request, http::status::method_not_allowed, "Method not allowed.\n", true);
      response.set(http::field::allow, "GET, HEAD");
      reply(std::move(response));
      return true;
    }
    return false;
  }

  // The end of every read, good or bad. An error finishes the session without a reply.
  void onRead(beast::error_code ec) {
    if (ec) {
      // got_some() tells a half-sent request from an idle connection: a keep-alive that runs out
      // before any byte arrives closes without a log line.
      if (ec == beast::error::timeout && parser_->got_some()) {
        server_->logOncePerBurst("closed a connection whose request did not arrive in time (" +
                                 milliseconds(server_->options.requestHeaderTimeout) +
                                 " for the headers)");
      } else if (ec != http::error::end_of_stream && ec != beast::error::timeout &&
                 ec != net::error::operation_aborted && ec != net::error::connection_reset &&
                 ec != net::error::bad_descriptor) {
        server_->log("refused a malformed request: " + ec.message());
      }
      finish();
      return;
    }
    // Counted only after a complete request; from then on doRead() uses the keep-alive timeout
    // instead of the header timeout.
    ++requests_;
    handle(parser_->release());
  }

  // Routes a complete request. Each path through here must end in exactly one reply() or in a
  // WebSocket upgrade: with none the connection would stall, with two the writes would overlap.
  void handle(const Request& request) {
    // Requests with a body passed this check in onHeader() already; for those without one, this is
    // the first time.
    if (refuseEarly(request, false)) return;
    const std::string_view target = request.target();
    const auto [path, query] = detail::splitTarget(target);
    if (path.empty() || path.front() != '/') {
      return reply(textResponse(request, http::status::bad_request, "Bad request.\n", true));
    }
    // Comes before the method check and the plain routes, so /control and /overlay upgrade here,
    // and only ordinary requests to them reach the 426 below.
    if (websocket::is_upgrade(request)) {
      if (path == "/control") return upgrade(request, WsClient::Kind::kControl, query);
      if (path == "/overlay") return upgrade(request, WsClient::Kind::kOverlay, query);
      return reply(textResponse(request, http::status::not_found, "Not found.\n", true));
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
      auto response =
          textResponse(request, http::status::method_not_allowed, "Method not allowed.\n");
      response.set(http::field::allow, "GET, HEAD");
      return reply(std::move(response));
    }
    if (path == "/session") return session(request, query);
    // Where a browser tab without the secret (or with a refused one) is sent by the page.
    if (path == "/way-in") {
      return reply(pageResponse(request, http::status::ok, detail::WayInPage::kNeedsLink));
    }
    // The prefix is 7 characters long: /media/abc.mp4 gives the id abc.mp4.
    if (path.starts_with("/media/")) return media(request, path.substr(7), query);
    if (path == "/control" || path == "/overlay") {
      return reply(textResponse(request, http::status::upgrade_required, "WebSocket only.\n"));
    }
    // Everything else is looked up in the bundle, where an unknown path gets a 404.
    bundleFile(request, path);
  }

  // Turns the connection into a WebSocket in a fixed order: origin, room, socket handover,
  // registration, handshake. Until the socket is handed over, a refusal can still go out as a
  // plain HTTP reply.
  void upgrade(const Request& request, WsClient::Kind kind, std::string_view query) {
    const std::string_view origin = request[http::field::origin];
    const bool loopbackOrigin = detail::isLoopbackOrigin(origin, server_->port);
    // The control channel needs a page of our own origin; the overlay stream also takes
    // clients that send no Origin at all (tools), but never another site's pages.
    if (!loopbackOrigin && (kind == WsClient::Kind::kControl || !origin.empty())) {
      server_->log(std::string(kind == WsClient::Kind::kControl ? "control" : "overlay") +
                   ": refused a connection from origin '" +
                   printable(origin.empty() ? "(none)" : origin) + "'");
      return reply(textResponse(request, http::status::forbidden, "Forbidden origin.\n", true));
    }
    const bool control = kind == WsClient::Kind::kControl;
    const std::string& overlayKey = server_->options.overlayKey;
    // Only overlay sockets are asked for a key. A missing or wrong one is not refused: the client
    // just counts as unkeyed. With no overlay key configured, nobody is keyed.
    const auto key = control ? std::nullopt : detail::queryParameter(query, "key");
    const bool keyed = key && !overlayKey.empty() && detail::secretsEqual(*key, overlayKey);
    // The three kinds have separate places. For control and keyed overlay sockets, making room may
    // close an older client; unkeyed ones are only counted, so with a limit of 8 and 8 open the
    // next is refused.
    const bool room = control ? server_->makeRoomForControl()
                      : keyed ? server_->makeRoomForKeyedOverlay()
                              : server_->overlaySockets < server_->options.maxOverlayClients;
    if (!room) {
      server_->logOncePerBurst(std::string(control ? "control" : "overlay") +
                               ": refused a connection: " +
                               std::to_string(control ? server_->options.maxControlClients
                                                      : server_->options.maxOverlayClients) +
                               " are open");
      return reply(textResponse(request, http::status::service_unavailable,
                                "Too many connections.\n", true));
    }
    // Ends the HTTP deadline before the socket leaves this stream; the WebSocket sets its own
    // timeouts. From here on the session must not touch stream_, and it goes away when its last
    // handler does.
    stream_.expires_never();
    auto client =
        std::make_shared<WsClient>(server_, stream_.release_socket(), kind, connection_, keyed);
    // Replaces the session's entry under the same connection id, so whoever drops this connection
    // now reaches the WebSocket client.
    server_->connections[connection_] = client;
    server_->httpSessions.erase(connection_);
    // Registered before the handshake, so that a client still shaking hands already takes a place.
    // WsClient::finish() undoes this, also when the handshake fails, and it tells the overlay
    // kinds apart by the same keyed flag.
    if (control) {
      server_->pendingControl[client->id()] = client;
    } else if (keyed) {
      server_->keyedOverlay[client->id()] = client;
    } else {
      ++server_->overlaySockets;
    }
    // The maps hold weak pointers only; it is the handler of the pending accept that keeps the
    // client alive once this method returns.
    client->accept(request);
  }

  // Trades a one-time code for a redirect that carries the session secret, and for a window code
  // the window's secret too. A missing code parameter matches nothing and ends in the 403 page.
  void session(const Request& request, std::string_view query) {
    auto code = detail::queryParameter(query, "code");
    // A code is looked for in both lists (each compared in full), so a window link and a preview
    // link cannot be told apart by timing.
    auto take = [&code](std::vector<std::string>& codes) {
      // The match is only remembered while the loop runs to the end, and erased afterwards:
      // erasing inside the loop would invalidate the iterator. Removing the code is what makes a
      // link work once.
      auto match = codes.end();
      if (!code) return false;
      for (auto it = codes.begin(); it != codes.end(); ++it) {
        if (detail::secretsEqual(*it, *code)) match = it;
      }
      if (match == codes.end()) return false;
      codes.erase(match);
      return true;
    };
    const bool window = take(server_->windowCodes);
    if (!window && !take(server_->sessionCodes)) {
      server_->log("refused a way-in link that is unknown or already used");
      return reply(pageResponse(request, http::status::forbidden, detail::WayInPage::kLinkUsed));
    }
    // The secret rides in the fragment, which the browser keeps to itself; the page moves it to
    // its session storage and out of the address at once.
    std::string location = "/#session=" + server_->options.sessionSecret;
    if (window) location += "&window=" + server_->options.windowSecret;
    http::response<http::string_body> response{http::status::found, request.version()};
    response.set(http::field::location, location);
    // The Location header holds a secret, so the redirect must not stay in a cache.
    response.set(http::field::cache_control, "no-store");
    response.set("Referrer-Policy", "no-referrer");
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    reply(std::move(response));
  }

  // Serves a registered file, whole or one range of it. The client names only an id, never a path:
  // the path comes from the registry entry.
  void media(const Request& request, std::string_view id, std::string_view query) {
    const MediaRegistry::Entry* entry = server_->media.entry(id);
    if (entry == nullptr) {
      server_->log("media: refused unknown id '" + printable(id) + "'");
      return reply(textResponse(request, http::status::not_found, "Not found.\n"));
    }
    if (entry->clip) {
      // A clip is the overlay page's alone: asked for with its key, and whole only once.
      const auto key = detail::queryParameter(query, "key");
      const std::string& overlayKey = server_->options.overlayKey;
      // Without a configured overlay key this check is skipped. Both clip refusals answer the same
      // 404 as an unknown id, so the client cannot tell the reasons apart; only the log does.
      if (!overlayKey.empty() && (!key || !detail::secretsEqual(*key, overlayKey))) {
        server_->logOncePerBurst("media: refused a clip asked for without the overlay key");
        return reply(textResponse(request, http::status::not_found, "Not found.\n"));
      }
      if (entry->delivered) {
        server_->logOncePerBurst("media: refused a clip that was already served");
        return reply(textResponse(request, http::status::not_found, "Not found.\n"));
      }
    }
    // Copied out, so that nothing below depends on the registry entry, which markDelivered() may
    // touch.
    const bool clip = entry->clip;
    const std::filesystem::path file = entry->file;
    std::error_code fsError;
    // The error_code form does not throw: a file that has gone since it was registered becomes a
    // 404.
    if (!std::filesystem::is_regular_file(file, fsError)) {
      return reply(textResponse(request, http::status::not_found, "Not found.\n"));
    }
    FileRangeBody::value_type body;
    beast::error_code ec;
    body.file.open(file.string().c_str(), beast::file_mode::read, ec);
    // The size is asked for only when the open worked, so the one check below covers both
    // failures.
    std::uint64_t size = ec ? 0 : body.file.size(ec);
    if (ec) {
      server_->log("media: could not read a registered file: " + ec.message());
      return reply(textResponse(request, http::status::not_found, "Not found.\n"));
    }
    auto range = detail::parseRange(request[http::field::range], size);
    if (range.kind == detail::RangeRequest::Kind::kUnsatisfiable) {
      auto response =
          textResponse(request, http::status::range_not_satisfiable, "Range not satisfiable.\n");
      response.set(http::field::content_range, "bytes */" + std::to_string(size));
      return reply(std::move(response));
    }
    // Both ends of a range are inclusive, hence the + 1: bytes 0 to 99 of a 1000-byte file give
    // offset 0, length 100 and the header bytes 0-99/1000.
    bool partial = range.kind == detail::RangeRequest::Kind::kPartial;
    body.offset = partial ? range.first : 0;
    body.length = partial ? range.last - range.first + 1 : size;
    // Generic because the HEAD and GET responses have different body types but must send the same
    // headers.
    auto setHeaders = [&](auto& response) {
      response.set(http::field::content_type, detail::contentTypeFor(id));
      response.set(http::field::accept_ranges, "bytes");
      response.set(http::field::cache_control, "no-cache");
      response.set("Content-Security-Policy", kMediaPolicy);
      response.set("X-Content-Type-Options", "nosniff");
      if (partial) {
        response.set(http::field::content_range, "bytes " + std::to_string(range.first) + "-" +
                                                     std::to_string(range.last) + "/" +
                                                     std::to_string(size));
      }
      response.keep_alive(request.keep_alive());
    };
    const auto status = partial ? http::status::partial_content : http::status::ok;
    // Announces the length a GET would send, and returns before the delivered mark, so a HEAD does
    // not use up a clip.
    if (request.method() == http::verb::head) {
      http::response<http::empty_body> response{status, request.version()};
      setHeaders(response);
      response.content_length(body.length);
      return reply(std::move(response));
    }
    // Parts before the end may be asked again (a player seeks); the end goes out once.
    if (clip && body.offset + body.length == size) server_->media.markDelivered(id);
    // For a 1000-byte clip, bytes 0-499 leave it available, while bytes 500-999 reach the end (500
    // + 500 = 1000) and mark it. The open file then moves into the response and lives until the
    // send is over.
    http::response<FileRangeBody> response{status, request.version()};
    setHeaders(response);
    response.body() = std::move(body);
    response.prepare_payload();
    reply(std::move(response));
  }

  // Bundle files are stored Brotli-compressed. A browser that accepts Brotli gets the stored bytes
  // as they are; for others the file is unpacked on each request.
  void bundleFile(const Request& request, std::string_view path) {
    const BundleFile* file =
        server_->options.bundle ? server_->options.bundle->lookup(path) : nullptr;
    if (file == nullptr) {
      return reply(textResponse(request, http::status::not_found, "Not found.\n"));
    }
    const bool brotli = detail::acceptsBrotli(request[http::field::accept_encoding]);
    std::string bytes;
    if (brotli) {
      bytes.assign(file->compressed);
    } else if (auto plain = decompressBrotli(file->compressed, file->size)) {
      bytes = std::move(*plain);
    } else {
      server_->log("bundle: the stored file '" + printable(file->path) + "' is damaged");
      return reply(textResponse(request, http::status::internal_server_error,
                                "The interface file is damaged.\n"));
    }
    http::response<http::string_body> response{http::status::ok, request.version()};
    response.set(http::field::content_type, detail::contentTypeFor(file->path));
    response.set("Content-Security-Policy", server_->policy);
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Referrer-Policy", "no-referrer");
    response.set(http::field::cache_control, "no-cache");
    // One address has two encodings, so a cache must keep them apart by the request's
    // Accept-Encoding.
    response.set(http::field::vary, "Accept-Encoding");
    if (brotli) response.set(http::field::content_encoding, "br");
    response.keep_alive(request.keep_alive());
    // Taken before the bytes are moved away, and set for HEAD too, which then announces the GET's
    // length without a body.
    response.content_length(bytes.size());
    if (request.method() != http::verb::head) response.body() = std::move(bytes);
    reply(std::move(response));
  }

  // With close set, the connection ends after the reply whatever the client asked; otherwise the
  // request's own keep-alive wish decides.
  http::response<http::string_body> textResponse(const Request& request, http::status status,
                                                 std::string_view text, bool close = false) {
    http::response<http::string_body> response{status, request.version()};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.keep_alive(!close && request.keep_alive());
    response.body() = std::string(text);
    response.prepare_payload();
    // Cleared only after prepare_payload(), so that a HEAD reply keeps the Content-Length of the
    // full text. pageResponse() relies on the same order.
    if (request.method() == http::verb::head) response.body().clear();
    return response;
  }

  http::response<http::string_body> pageResponse(const Request& request, http::status status,
                                                 detail::WayInPage page) {
    http::response<http::string_body> response{status, request.version()};
    response.set(http::field::content_type, "text/html; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    response.set("Content-Security-Policy", detail::kWayInPagePolicy);
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Referrer-Policy", "no-referrer");
    response.keep_alive(request.keep_alive());
    response.body() = detail::wayInPage(page);
    response.prepare_payload();
    if (request.method() == http::verb::head) response.body().clear();
    return response;
  }

  // Sends the response and decides what comes next: another doRead() on a kept connection, or
  // finish(). Since reading resumes only after the write is done, requests sent back to back are
  // answered in order.
  template <class Body>
  void reply(http::response<Body>&& response) {
    // Read before the response is moved into the generator, which owns it until the write
    // completes.
    const bool keepAlive = response.keep_alive();
    // Replaces the read deadline. It is set once and covers the whole response, not each chunk.
    stream_.expires_after(kWriteTimeout);
    http::message_generator message(std::move(response));
    beast::async_write(stream_, std::move(message),
                       [self = shared_from_this(), keepAlive](beast::error_code ec, std::size_t) {
                         if (ec || !keepAlive) {
                           self->finish();
                           return;
                         }
                         self->doRead();
                       });
  }

  // Shutting down the sending side first tells the client that the response is complete; drop()
  // skips that. Errors are ignored because the socket may be closed already.
  void finish() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.socket().close(ignored);
    server_->connections.erase(connection_);
    server_->httpSessions.erase(connection_);
  }

  // Keeps the server state alive as long as a session exists. The server holds sessions only
  // weakly, so there is no ownership cycle.
  std::shared_ptr<Impl> server_;
  beast::tcp_stream stream_;
  // The key in both server maps, passed on to the WebSocket client at an upgrade.
  std::uint64_t connection_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::size_t requests_ = 0;
  bool waiting_ = false;
  // Not reset when a body follows, so a slow request is as old as its first wait.
  std::chrono::steady_clock::time_point waitingSince_;
};

}  // namespace kavro::server::detail
