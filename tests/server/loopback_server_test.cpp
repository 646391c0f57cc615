// The loopback server over real sockets: what a page, a browser, another site or a misbehaving
// client gets.
#include "core/server/loopback_server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/runtime/core_thread.hpp"
#include "core/server/bundle.hpp"
#include "tests/server/test_bundle.hpp"

namespace kavro::server {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

// Known to the tests, so they can build valid messages, near misses that differ in the last
// character, and searches for the secret in answers.
constexpr std::string_view kSecret = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kIndex = "<!doctype html><title>KAVRO</title>";
// Differs from the session secret, so a test can offer one where the other is expected.
constexpr std::string_view kOverlayKey = "00112233445566778899aabbccddeeff";
const std::string kKeyedOverlay = "/overlay?key=" + std::string(kOverlayKey);

// Records what the server reports; greets every client as the application does.
class RecordingListener final : public ControlListener {
 public:
  void onClientConnected(ClientId client) override {
    {
      // The event is recorded before the hello goes out. A client that has read its hello can
      // therefore rely on the connection being in the list. The inner block frees the mutex before
      // the send.
      std::lock_guard lock(mutex_);
      events_.push_back("connected " + std::to_string(client));
    }
    changed_.notify_all();
    // Null until SetUp has stored the server's sender.
    if (sender != nullptr) sender->send(client, Json{{"type", "hello"}});
  }
  void onClientMessage(ClientId client, const Json& message) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back("message " + std::to_string(client) + " " + message.dump());
    }
    changed_.notify_all();
  }
  void onClientClosed(ClientId client) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back("closed " + std::to_string(client));
    }
    changed_.notify_all();
  }

  void onOverlayClientConnected(ClientId client, bool keyed) override {
    // "keyed " goes in front, so a wait for the prefix "overlay connected " matches sockets
    // without the key and not those with it.
    record(std::string(keyed ? "keyed " : "") + "overlay connected " + std::to_string(client));
  }
  void onOverlayClientMessage(ClientId client, const Json& message) override {
    record("overlay message " + std::to_string(client) + " " + message.dump());
  }
  void onOverlayClientClosed(ClientId client) override {
    record("overlay closed " + std::to_string(client));
  }
  void record(std::string event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    }
    changed_.notify_all();
  }

  // Waits until an event starting with `prefix` was recorded.
  bool waitFor(const std::string& prefix, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    // The predicate looks through the whole list first, so an event that came before the call is
    // found at once. Nothing clears the list: a prefix also matches older events, and "closed 1"
    // would match "closed 10" too.
    return changed_.wait_for(lock, limit, [&] {
      for (const auto& event : events_) {
        if (event.starts_with(prefix)) return true;
      }
      return false;
    });
  }
  std::vector<std::string> events() {
    // Returns a copy made under the lock, so the caller can loop over it while new events arrive.
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Not owned. It points into the server, so it is valid from SetUp until TearDown destroys the
  // server.
  ControlSender* sender = nullptr;

 private:
  // Guards events_, which server callbacks fill while the test thread reads it.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

// Plain copy of an answer that outlives the connection it came from; a status of 0 means none was
// stored.
struct HttpResult {
  unsigned status = 0;
  http::fields headers;
  std::string body;
};

// A WebSocket client with time limits on every wait (the test must never hang).
class TestSocket {
 public:
  // The stream is built on context_, which must therefore be declared before ws_.
  explicit TestSocket(std::uint16_t port) : port_(port), ws_(context_) {}

  // The handshake response status: 101 when upgraded.
  unsigned open(std::string_view path, std::optional<std::string> origin,
                std::optional<std::string> cookie = std::nullopt,
                std::optional<std::string> host = std::nullopt) {
    beast::get_lowest_layer(ws_).connect(tcp::endpoint(net::ip::address_v4::loopback(), port_));
    // Runs when the handshake request is built. The values are captured by copy, so the stored
    // decorator does not refer to the arguments of this call.
    ws_.set_option(websocket::stream_base::decorator([=](websocket::request_type& request) {
      // With no value the header is left out altogether, which is what a client that is not a
      // browser page sends; an empty string would still send it.
      if (origin) request.set(http::field::origin, *origin);
      if (cookie) request.set(http::field::cookie, *cookie);
    }));
    // 64 << 20 is 64 MiB, far above the frames these tests expect, so the client's own limit does
    // not end a connection.
    ws_.read_message_max(64 << 20);
    websocket::response_type response;
    beast::error_code ec;
    // The error goes into ec instead of being thrown, because a refused upgrade such as 403 counts
    // as a handshake error here. Callers judge by the status of the response.
    ws_.handshake(response, host.value_or("127.0.0.1:" + std::to_string(port_)), std::string(path),
                  ec);
    return response.result_int();
  }

  // Errors are left to the next read: the server may cut the client off in the middle of a write.
  void sendText(const std::string& text) {
    beast::error_code ignored;
    ws_.text(true);
    ws_.write(net::buffer(text), ignored);
  }
  void sendBinary(const std::string& bytes) {
    beast::error_code ignored;
    ws_.binary(true);
    ws_.write(net::buffer(bytes), ignored);
  }

  // The next text frame, or nullopt when the connection ended or nothing came in time.
  std::optional<std::string> read(std::chrono::milliseconds limit = 5s) {
    beast::flat_buffer buffer;
    std::optional<beast::error_code> result;
    // The handler writes to locals of this call. It must have run before the function returns,
    // also when the time is up.
    ws_.async_read(buffer, [&](beast::error_code ec, std::size_t) { result = ec; });
    // An io_context that ran out of work stays stopped until it is restarted, so a second read
    // would otherwise return at once.
    context_.restart();
    context_.run_for(limit);
    if (!result) {
      // Cancelling makes the pending read complete with an error. The context then runs again so
      // that the handler finishes while buffer and result still exist.
      beast::get_lowest_layer(ws_).cancel();
      context_.restart();
      context_.run_for(1s);
      // Replaces the error of the cancelled read, so callers can tell "nothing came, still open"
      // from a connection that ended.
      lastError_ = beast::error::timeout;
      return std::nullopt;
    }
    lastError_ = *result;
    if (*result) return std::nullopt;
    return beast::buffers_to_string(buffer.data());
  }

  [[nodiscard]] beast::error_code lastError() const { return lastError_; }
  // Holds the code of the close frame the server sent; it has meaning once a read has failed with
  // error::closed.
  [[nodiscard]] websocket::close_reason closeReason() const { return ws_.reason(); }

 private:
  std::uint16_t port_;
  net::io_context context_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::error_code lastError_;
};

class LoopbackServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core_.start();
    ServerOptions options;
    // Port 0 lets the system pick a free one, so tests can run side by side. The real number is
    // read back at the end of SetUp.
    options.preferredPort = 0;
    options.sessionSecret = std::string(kSecret);
    options.overlayKey = std::string(kOverlayKey);
    options.bundle = testing::makeBundle({{"/index.html", std::string(kIndex)},
                                          {"/assets/app.js", "console.log(1);"},
                                          {"/about.html", "about"}});
    options.serviceOrigin = "https://service.example";
    // Short enough for a test to sit out the limit for a silent client.
    options.authTimeout = 300ms;
    // 256 << 10 is 262,144 bytes, which four payloads of 64 KiB already fill.
    options.maxQueuedBytes = 256 << 10;
    options.log = [this](std::string_view line) {
      // Lines can arrive while the test thread searches the log, so both sides take this lock.
      std::lock_guard lock(logMutex_);
      log_.emplace_back(line);
    };
    // Lets a derived fixture change the options. It has to come before the server is constructed,
    // which is when they are handed over.
    configure(options);
    core_.invoke([&] {
      // Created and started on the core thread, whose context and scheduler the server uses.
      server_ = std::make_unique<LoopbackServer>(core_.context(), core_.scheduler(), options);
      server_->start();
      // Set before the listener is installed, so the first connection already finds a sender and
      // gets its hello.
      listener_.sender = &server_->sender();
      server_->setListener(&listener_);
    });
    port_ = core_.invoke([&] { return server_->port(); });
  }

  void TearDown() override {
    // The server is destroyed on the core thread, so this must come before stop. It also goes
    // before listener_, to which it was given a plain pointer.
    core_.invoke([&] { server_.reset(); });
    core_.stop();
  }

  virtual void configure(ServerOptions& /*options*/) {}

  // Sends one request on a fresh connection and waits for the answer. Redirects are not followed,
  // so a 302 can be inspected as it is.
  HttpResult get(const std::string& target,
                 const std::vector<std::pair<std::string, std::string>>& headers = {},
                 std::optional<std::string> host = std::nullopt,
                 http::verb method = http::verb::get) {
    net::io_context context;
    beast::tcp_stream stream(context);
    stream.connect(tcp::endpoint(net::ip::address_v4::loopback(), port_));
    http::request<http::empty_body> request{method, target, 11};
    // An empty string still counts as given and is sent as an empty Host; just a missing value
    // falls back to the right one.
    request.set(http::field::host, host.value_or(hostHeader()));
    // set replaces a field of the same name, so a header listed twice goes out once, with the last
    // value.
    for (const auto& [name, value] : headers) request.set(name, value);
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // An answer to HEAD announces a length but carries no body. Without this the parser would wait
    // for bytes that do not come.
    parser.skip(method == http::verb::head);
    parser.body_limit(16 << 20);
    http::read(stream, buffer, parser);
    auto response = parser.release();
    HttpResult result;
    result.status = response.result_int();
    // Copies just the header fields out of the response, so that HttpResult does not depend on its
    // type.
    result.headers = response.base();
    result.body = response.body();
    return result;
  }

  std::string hostHeader() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string authMessage() const {
    return R"({"type":"auth","secret":")" + std::string(kSecret) + R"("})";
  }

  // Matches any part of a line, unlike loggedLines, which counts lines that are equal as a whole.
  bool logged(std::string_view part) {
    std::lock_guard lock(logMutex_);
    for (const auto& line : log_) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::size_t loggedLines(std::string_view whole) {
    std::lock_guard lock(logMutex_);
    return static_cast<std::size_t>(std::count(log_.begin(), log_.end(), whole));
  }

  // Waits a bounded time until `done` (asked on the core thread) holds.
  bool waitUntil(const std::function<bool()>& done) {
    // 500 rounds with pauses of 10 ms give about five seconds. Each question is put through
    // invoke, so `done` may read server state that belongs to the core thread.
    for (int i = 0; i < 500; ++i) {
      if (core_.invoke(done)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // An authenticated control client whose hello was read.
  std::unique_ptr<TestSocket> controlClient() {
    auto socket = std::make_unique<TestSocket>(port_);
    EXPECT_EQ(socket->open("/control", origin()), 101U);
    socket->sendText(authMessage());
    // Taking the hello off the stream matters: the next read of the caller then returns the first
    // frame sent after it.
    EXPECT_EQ(socket->read(), R"({"type":"hello"})");
    return socket;
  }

  // Declared first and so destroyed last, after the members that work with its context.
  runtime::CoreThread core_;
  std::unique_ptr<LoopbackServer> server_;
  RecordingListener listener_;
  std::uint16_t port_ = 0;
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

TEST_F(LoopbackServerTest, RefusesEveryHostButTheLoopbackOrigin) {
  const std::string port = std::to_string(port_);
  // Covers another name, a wrong port, the loopback name as a prefix, a missing port and an empty
  // value.
  for (const std::string& host : std::vector<std::string>{
           "evil.example:" + port, "127.0.0.1:1", "localhost.evil:" + port, "127.0.0.1", ""}) {
    EXPECT_EQ(get("/", {}, host).status, 403U) << host;
  }
  EXPECT_TRUE(logged("refused a request for host 'evil.example:"));
  // The same path with a right host is served, so the refusals above are due to the host alone.
  EXPECT_EQ(get("/", {}, "localhost:" + port).status, 200U);
  // The sockets check the host before anything else.
  TestSocket socket(port_);
  EXPECT_EQ(socket.open("/control", origin(), std::nullopt, "evil.example:" + port), 403U);
}

TEST_F(LoopbackServerTest, ServesTheBundleWithItsPolicy) {
  auto page = get("/");
  EXPECT_EQ(page.status, 200U);
  EXPECT_EQ(page.body, kIndex);
  EXPECT_EQ(page.headers[http::field::content_type], "text/html; charset=utf-8");
  const std::string policy(page.headers["Content-Security-Policy"]);
  EXPECT_TRUE(policy.starts_with("default-src 'self'; script-src 'self';")) << policy;
  EXPECT_NE(policy.find("connect-src 'self' https://service.example wss://service.example "
                        "http://127.0.0.1:* ws://127.0.0.1:*"),
            std::string::npos)
      << policy;

  // The query is dropped before the lookup; otherwise "app.js?v=2" would match no file and fall
  // back to the index page.
  auto script = get("/assets/app.js?v=2");
  EXPECT_EQ(script.body, "console.log(1);");
  EXPECT_EQ(script.headers[http::field::content_type], "text/javascript; charset=utf-8");
  EXPECT_EQ(get("/about").body, "about");
  EXPECT_EQ(get("/pages/obs").body, kIndex);

  // Sent as stored when the client takes Brotli.
  auto packed = get("/assets/app.js", {{"Accept-Encoding", "gzip, br"}});
  EXPECT_EQ(packed.headers[http::field::content_encoding], "br");
  // The 100 is a size hint and need not match the real 15 bytes.
  EXPECT_EQ(decompressBrotli(packed.body, 100), "console.log(1);");

  auto head = get("/assets/app.js", {}, std::nullopt, http::verb::head);
  EXPECT_EQ(head.status, 200U);
  // The length of "console.log(1);" unpacked: 15 characters, although no body is sent.
  EXPECT_EQ(head.headers[http::field::content_length], "15");
  EXPECT_EQ(get("/", {}, std::nullopt, http::verb::post).status, 405U);
}

TEST_F(LoopbackServerTest, PathTraversalNeverLeavesTheBundleOrTheRegistry) {
  // The port is part of the name, so servers that run at the same time do not share a folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kavro-media-" + std::to_string(port_));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "clip.mp4") << "clip";
  // Lies next to the registered file without being registered, so a path that climbs out of the id
  // would reach it.
  std::ofstream(folder / "private.txt") << "private";
  const std::string id =
      core_.invoke([&] { return server_->media().registerFile(folder / "clip.mp4"); });

  for (const std::string& target : std::vector<std::string>{
           "/../../../../etc/passwd", "/%2e%2e/%2e%2e/%2e%2e/etc/passwd", "/..%2f..%2fetc%2fpasswd",
           "/..\\..\\etc\\passwd", "/..%5c..%5cetc%5cpasswd", "/index.html%00.txt",
           "/%252e%252e/etc/passwd"}) {
    // Outside /media/ an unknown path falls back to the index page. The status is 200 either way,
    // and it is the body that shows nothing else was read. "%252e" decodes once to "%2e", not on
    // to a dot.
    auto result = get(target);
    EXPECT_EQ(result.status, 200U) << target;
    EXPECT_EQ(result.body, kIndex) << target;
  }
  for (const std::string& target : std::vector<std::string>{
           "/media/" + id + "/../private.txt", "/media/../private.txt", "/media/%2e%2e/private.txt",
           "/media/" + id + "%00", "/media/" + id + "/", "/media/..%2fprivate.txt",
           "/media/" + id.substr(0, 31), "/media/", "/media/private.txt",
           "/media/" + (folder / "private.txt").string()}) {
    // Under /media/ there is no fallback. An id must match in full: with a part missing, a slash
    // added or a NUL at the end it is unknown.
    auto result = get(target);
    EXPECT_EQ(result.status, 404U) << target;
    EXPECT_EQ(result.body.find("private"), std::string::npos) << target;
  }
  EXPECT_EQ(get("/media/" + id).body, "clip");
  std::filesystem::remove_all(folder);
  // The id is still registered, so the file must be looked for again at each request rather than
  // assumed to exist.
  EXPECT_EQ(get("/media/" + id).status, 404U) << "a registered file that is gone";
}

TEST_F(LoopbackServerTest, MediaAnswersRangeRequests) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("kavro-range-" + std::to_string(port_) + ".mp4");
  std::string content(1000, '\0');
  // The pattern repeats after 251 bytes, so a slice taken from the wrong offset shows. Byte 100
  // has the value 100; byte 990 has 990 - 3 * 251 = 237.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
  // Binary mode keeps bytes with the value of a line feed from being changed on Windows.
  std::ofstream(file, std::ios::binary) << content;
  const std::string target =
      "/media/" + core_.invoke([&] { return server_->media().registerFile(file); });

  auto whole = get(target);
  EXPECT_EQ(whole.status, 200U);
  EXPECT_EQ(whole.body, content);
  EXPECT_EQ(whole.headers[http::field::content_type], "video/mp4");
  EXPECT_EQ(whole.headers[http::field::accept_ranges], "bytes");
  EXPECT_NE(std::string(whole.headers["Content-Security-Policy"]).find("sandbox"),
            std::string::npos);

  auto middle = get(target, {{"Range", "bytes=100-199"}});
  EXPECT_EQ(middle.status, 206U);
  EXPECT_EQ(middle.headers[http::field::content_range], "bytes 100-199/1000");
  // Both ends of a range are included: 100 to 199 is 100 bytes.
  EXPECT_EQ(middle.body, content.substr(100, 100));

  auto tail = get(target, {{"Range", "bytes=-10"}});
  EXPECT_EQ(tail.headers[http::field::content_range], "bytes 990-999/1000");
  // The last ten bytes of 1000 start at offset 990.
  EXPECT_EQ(tail.body, content.substr(990));

  auto open = get(target, {{"Range", "bytes=995-"}});
  EXPECT_EQ(open.body, content.substr(995));

  // Offset 1000 is one past the last byte, so no part can be sent. The answer names the size with
  // "*" in place of a range.
  auto beyond = get(target, {{"Range", "bytes=1000-"}});
  EXPECT_EQ(beyond.status, 416U);
  EXPECT_EQ(beyond.headers[http::field::content_range], "bytes */1000");
  std::filesystem::remove(file);
}

TEST_F(LoopbackServerTest, AClipGoesToTheOverlayKeyAndWholeOnlyOnce) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("kavro-clip-" + std::to_string(port_) + ".wav");
  const std::string content(1000, 'w');
  std::ofstream(file, std::ios::binary) << content;
  // Registered as a clip, not as a plain file: its id alone is not enough, and it can be used up.
  const std::string target =
      "/media/" + core_.invoke([&] { return server_->media().registerClip(file); });
  const std::string keyed = target + "?key=" + std::string(kOverlayKey);

  EXPECT_EQ(get(target).status, 404U) << "without the key";
  // The session secret opens the control channel but is no substitute for the overlay key.
  EXPECT_EQ(get(target + "?key=" + std::string(kSecret)).status, 404U) << "with another secret";
  // A player may ask for parts, and ask again, until the end has gone out once.
  EXPECT_EQ(get(keyed, {}, std::nullopt, http::verb::head).status, 200U);
  // Bytes 0 to 99 stop short of the end at 999, so the clip stays available, as the repeated
  // request on the next line shows. A HEAD request does not use it up either.
  EXPECT_EQ(get(keyed, {{"Range", "bytes=0-99"}}).status, 206U);
  EXPECT_EQ(get(keyed, {{"Range", "bytes=0-99"}}).body, content.substr(0, 100));
  // This answer contains the last byte, and with it the clip is spent.
  auto whole = get(keyed);
  EXPECT_EQ(whole.status, 200U);
  EXPECT_EQ(whole.body, content);
  // After that neither the whole file (an empty Range) nor any of the three parts is given out,
  // including the part that was served before.
  for (const auto& range : {"", "bytes=0-", "bytes=0-99", "bytes=-10"}) {
    EXPECT_EQ(get(keyed, {{"Range", range}}).status, 404U) << "asked again: '" << range << "'";
  }
  EXPECT_TRUE(logged("media: refused a clip that was already served"));
  std::filesystem::remove(file);
}

TEST_F(LoopbackServerTest, OneTimeLinkHandsTheSecretOverInTheFragmentOnce) {
  const std::string link = core_.invoke([&] { return server_->issueSessionLink(); });
  // An ASSERT, because the next line cuts off the origin by its length and needs the link to begin
  // with it.
  ASSERT_TRUE(link.starts_with(origin() + "/session?code="));
  const std::string target = link.substr(origin().size());

  auto first = get(target);
  EXPECT_EQ(first.status, 302U);
  // Browsers do not send the fragment of an address to a server, so the secret reaches the page
  // without appearing in later requests.
  EXPECT_EQ(first.headers[http::field::location], "/#session=" + std::string(kSecret));
  EXPECT_EQ(first.headers[http::field::cache_control], "no-store");
  EXPECT_EQ(first.headers["Referrer-Policy"], "no-referrer");
  EXPECT_EQ(get(target).status, 403U) << "the link works once";
  // The secret itself is not a link code, and neither is a missing one.
  EXPECT_EQ(get("/session?code=" + std::string(kSecret)).status, 403U);
  EXPECT_EQ(get("/session").status, 403U);
}

TEST_F(LoopbackServerTest, WithoutAWindowCapabilityEveryClientHoldsTheBridge) {
  auto client = controlClient();
  ASSERT_TRUE(listener_.waitFor("connected 1"));
  // With windowSecret left unset, plain authentication is enough for the bridge. Client ids start
  // at 1, so 1 is the client above.
  EXPECT_TRUE(core_.invoke([&] { return server_->holdsBridge(1); }));
  // A capability where the run has none is no way in.
  TestSocket stray(port_);
  ASSERT_EQ(stray.open("/control", origin()), 101U);
  // The session secret is right, so the refusal can come from the window field alone.
  stray.sendText(R"({"type":"auth","secret":")" + std::string(kSecret) + R"(","window":"x"})");
  EXPECT_EQ(stray.read(), std::nullopt);
  EXPECT_EQ(stray.closeReason().code, websocket::close_code::policy_error);
}

// Unlike the session secret, so the tests can tell which of the two a link or message carries.
constexpr std::string_view kWindowSecret = "fedcba9876543210fedcba9876543210";

// A run whose window is a browser the host opened: only that page holds the native bridge.
class WindowCapabilityTest : public LoopbackServerTest {
 protected:
  // Called by the base SetUp before the server exists, so both settings are in place from the
  // first connection.
  void configure(ServerOptions& options) override {
    options.windowSecret = std::string(kWindowSecret);
    options.onWindowConnected = [this] { ++windowConnections_; };
  }
  // Atomic because the server's callback raises it while the test thread reads it.
  std::atomic<int> windowConnections_{0};
};

TEST_F(WindowCapabilityTest, OnlyTheWindowLinkHandsOverTheCapabilityAndEachLinkWorksOnce) {
  const std::string window = core_.invoke([&] { return server_->issueWindowLink(); });
  const std::string preview = core_.invoke([&] { return server_->issueSessionLink(); });
  ASSERT_TRUE(window.starts_with(origin() + "/session?code="));
  // The two kinds of link look alike; what differs is the fragment they lead to. The window link
  // adds the capability, and the preview link below must not.
  EXPECT_EQ(get(window.substr(origin().size())).headers[http::field::location],
            "/#session=" + std::string(kSecret) + "&window=" + std::string(kWindowSecret));
  EXPECT_EQ(get(preview.substr(origin().size())).headers[http::field::location],
            "/#session=" + std::string(kSecret));
  EXPECT_EQ(get(window.substr(origin().size())).status, 403U) << "a window link opened twice";
  EXPECT_EQ(get(preview.substr(origin().size())).status, 403U);
}

TEST_F(WindowCapabilityTest, TheBridgeBelongsToTheClientThatPresentedTheCapability) {
  // Connects first and so gets id 1; the window gets id 2. The checks below rely on this order.
  auto tab = controlClient();
  auto window = std::make_unique<TestSocket>(port_);
  ASSERT_EQ(window->open("/control", origin()), 101U);
  window->sendText(R"({"type":"auth","secret":")" + std::string(kSecret) + R"(","window":")" +
                   std::string(kWindowSecret) + R"("})");
  EXPECT_EQ(window->read(), R"({"type":"hello"})");
  ASSERT_TRUE(listener_.waitFor("connected 2"));
  EXPECT_FALSE(core_.invoke([&] { return server_->holdsBridge(1); })) << "the preview tab";
  EXPECT_TRUE(core_.invoke([&] { return server_->holdsBridge(2); })) << "the window";
  // Two clients are in, yet the count is one: the tab did not set off the window callback.
  EXPECT_EQ(windowConnections_.load(), 1);

  // A wrong capability is refused outright, never taken for a plain tab.
  for (const std::string& capability :
       {std::string("fedcba9876543210fedcba987654321X"), std::string(""), std::string(kSecret)}) {
    // Each attempt carries the right session secret, so the capability decides. One is wrong in
    // its last character, one is empty and one repeats the session secret. An empty one counts as
    // presented and wrong, not as left out.
    TestSocket forger(port_);
    ASSERT_EQ(forger.open("/control", origin()), 101U);
    forger.sendText(R"({"type":"auth","secret":")" + std::string(kSecret) + R"(","window":")" +
                    capability + R"("})");
    EXPECT_EQ(forger.read(), std::nullopt) << capability;
    EXPECT_EQ(forger.closeReason().code, websocket::close_code::policy_error) << capability;
  }

  // Its id is never handed to another client; the entry goes with the connection.
  window.reset();
  ASSERT_TRUE(listener_.waitFor("closed 2"));
  EXPECT_FALSE(core_.invoke([&] { return server_->holdsBridge(2); }));
}

TEST_F(LoopbackServerTest, NoAnswerEverSetsACookie) {
  const std::string link = core_.invoke([&] { return server_->issueSessionLink(); });
  // The link is listed twice: the first request redeems it, the second gets the page for a used
  // link. Both answers, like pages, media and errors, must come without a Set-Cookie field.
  for (const std::string& target :
       std::vector<std::string>{link.substr(origin().size()), link.substr(origin().size()), "/",
                                "/?overlay=1", "/way-in", "/assets/app.js", "/media/nothing",
                                "/control", "/no-such.file", "/session?code=nonsense"}) {
    auto result = get(target, {{"Cookie", "kavro_session=" + std::string(kSecret)}});
    EXPECT_NE(result.status, 0U) << target;
    EXPECT_EQ(result.headers.count(http::field::set_cookie), 0U) << target;
  }
}

TEST_F(LoopbackServerTest, TheWayInPageAndAUsedLinkSayHowToGetANewLink) {
  // Shared by the open page and the two refusals, which differ in status and heading but must have
  // the same policy, caching rule and instructions.
  auto expectWayInPage = [&](const HttpResult& page, unsigned status, std::string_view heading,
                             const std::string& what) {
    EXPECT_EQ(page.status, status) << what;
    EXPECT_EQ(page.headers[http::field::content_type], "text/html; charset=utf-8") << what;
    EXPECT_EQ(page.headers["Content-Security-Policy"],
              "default-src 'none'; style-src "
              "'unsafe-inline'; base-uri 'none'; "
              "form-action 'none'; frame-ancestors 'none'")
        << what;
    EXPECT_EQ(page.headers[http::field::cache_control], "no-store") << what;
    EXPECT_NE(page.body.find(heading), std::string::npos) << what << ": " << page.body;
    EXPECT_NE(page.body.find("Press <kbd>Enter</kbd> in the terminal"), std::string::npos) << what;
    EXPECT_NE(page.body.find("lang=\"ar\" dir=\"rtl\""), std::string::npos) << what;
    EXPECT_EQ(page.body.find(kSecret), std::string::npos) << what << ": the secret never leaves";
  };
  // The page itself is open to all (it holds no secret); it decides, from what its tab holds,
  // whether to go to the way-in page.
  for (const std::string& target : std::vector<std::string>{"/", "/?overlay=1", "/pages/obs"}) {
    EXPECT_EQ(get(target).body, kIndex) << target;
  }
  expectWayInPage(get("/way-in"), 200, "Open the one-time link", "the way-in page");
  EXPECT_TRUE(get("/way-in", {}, std::nullopt, http::verb::head).body.empty());

  const std::string link = core_.invoke([&] { return server_->issueSessionLink(); });
  const std::string target = link.substr(origin().size());
  // Spends the link, so the same target leads to the refusal page on the next line.
  EXPECT_EQ(get(target).status, 302U);
  expectWayInPage(get(target), 403, "This link is not valid or was already used.", "used link");
  expectWayInPage(get("/session?code=nonsense"), 403, "This link is not valid or was already used.",
                  "unknown link");
}

TEST_F(LoopbackServerTest, ControlNeedsOurOriginAndTheSecret) {
  const std::string port = std::to_string(port_);
  struct Case {
    std::optional<std::string> origin;
    unsigned status;
  };
  // The first case sends no Origin at all, which is refused here although the overlay stream
  // accepts it.
  const Case refused[] = {
      {std::nullopt, 403},
      {"https://evil.example", 403},
      {"http://127.0.0.1:1", 403},
      {"null", 403},
  };
  for (const auto& c : refused) {
    TestSocket socket(port_);
    EXPECT_EQ(socket.open("/control", c.origin), c.status) << c.origin.value_or("none");
  }
  EXPECT_TRUE(logged("control: refused a connection from origin '(none)'"));

  // First message: connected after it.
  TestSocket withMessage(port_);
  // The page may use the name localhost while the Host header has the address; the two need not be
  // spelled alike.
  ASSERT_EQ(withMessage.open("/control", "http://localhost:" + port), 101U);
  withMessage.sendText(authMessage());
  EXPECT_EQ(withMessage.read(), R"({"type":"hello"})");
  withMessage.sendText(R"({"type":"intent","name":"navigate"})");
  // The id is 1 although four attempts came before: connections refused for their origin use up no
  // id.
  EXPECT_TRUE(listener_.waitFor(R"(message 1 {"type":"intent","name":"navigate"})"));
}

TEST_F(LoopbackServerTest, ControlClosesClientsWithoutTheSecret) {
  // As long as the right secret and different in the last character only.
  const std::string wrong = R"({"type":"auth","secret":"0123456789abcdef0123456789abcdeX"})";
  for (const std::string& first :
       std::vector<std::string>{wrong, R"({"type":"intent"})", "not json", R"({"secret":5})"}) {
    TestSocket socket(port_);
    // A cookie holding the secret lets nobody in: the secret is never kept in cookies.
    ASSERT_EQ(socket.open("/control", origin(), "kavro_session=" + std::string(kSecret)), 101U);
    socket.sendText(first);
    EXPECT_EQ(socket.read(), std::nullopt) << first;
    // Closed by a WebSocket close frame, as opposed to a time limit of the test or a cut
    // connection.
    EXPECT_EQ(socket.lastError(), websocket::error::closed) << first;
    EXPECT_EQ(socket.closeReason().code, websocket::close_code::policy_error) << first;
  }
  // Silence: closed when the time runs out.
  TestSocket silent(port_);
  ASSERT_EQ(silent.open("/control", origin()), 101U);
  // Three seconds are well above the 300 ms authTimeout, so the server's limit is the one that
  // ends this read.
  EXPECT_EQ(silent.read(3s), std::nullopt);
  EXPECT_EQ(silent.lastError(), websocket::error::closed);
  EXPECT_TRUE(logged("no session secret within the time limit"));
  EXPECT_TRUE(listener_.events().empty()) << "the application never heard of them";
}

TEST_F(LoopbackServerTest, DropsBadFramesAndKeepsTheClient) {
  auto client = controlClient();
  client->sendText("not json");
  // Valid JSON, but not an object; the string in the next frame is refused for the same reason.
  client->sendText("[1,2,3]");
  client->sendText("\"text\"");
  client->sendBinary(R"({"type":"intent"})");
  // Balanced and well formed, 10,000 characters with 5000 levels, so it is the depth that rules it
  // out.
  client->sendText(std::string(5000, '[') + std::string(5000, ']'));
  client->sendText(R"({"type":"intent","name":"after"})");
  // This frame was sent last on the same connection. Once it has arrived, the five before it have
  // been dealt with, and the log and the count can be checked without further waiting.
  ASSERT_TRUE(listener_.waitFor(R"(message 1 {"type":"intent","name":"after"})"));
  EXPECT_TRUE(logged("dropped a frame that is not JSON"));
  EXPECT_TRUE(logged("dropped a frame that is not a JSON object"));
  EXPECT_TRUE(logged("dropped a binary frame"));
  EXPECT_TRUE(logged("nested deeper than"));
  int messages = 0;
  for (const auto& event : listener_.events()) messages += event.starts_with("message") ? 1 : 0;
  EXPECT_EQ(messages, 1);
}

TEST_F(LoopbackServerTest, DropsOversizedFramesAndInvalidTextWithoutDisturbingOthers) {
  auto bystander = controlClient();
  // A settings backup of a few MiB (read in a browser tab) fits a frame of a client with the
  // secret.
  const std::string backup(std::size_t{3} << 20, 'b');
  // 3 << 20 is 3,145,728 characters, which must pass as one message.
  bystander->sendText(R"({"type":"effectDone","value":")" + backup + R"("})");
  EXPECT_TRUE(listener_.waitFor("message 1 {\"type\":\"effectDone\"", 20s));
  auto big = controlClient();
  // The padding alone is ten bytes more than 24 MiB, before the JSON around it is added.
  big->sendText(R"({"pad":")" + std::string((std::size_t{24} << 20) + 10, 'x') + R"("})");
  EXPECT_EQ(big->read(), std::nullopt);
  EXPECT_TRUE(listener_.waitFor("closed 2"));
  EXPECT_TRUE(logged("control client 2: dropped: a frame larger than the limit"));
  // Without the secret, a large frame only ends the socket.
  TestSocket stranger(port_);
  ASSERT_EQ(stranger.open("/control", origin()), 101U);
  // 20 << 10 is 20,480 characters, far less than the backup above. A much smaller limit holds
  // until the secret has been shown.
  stranger.sendText(R"({"type":"auth","secret":")" + std::string(20 << 10, 'x') + R"("})");
  EXPECT_EQ(stranger.read(), std::nullopt);
  // Expects that nothing happens, so it waits a short 100 ms instead of the usual five seconds.
  EXPECT_FALSE(listener_.waitFor("connected 3", 100ms));

  auto broken = controlClient();
  // 0xC3 opens a two-byte character, but 0x28 is "(" and cannot continue it.
  broken->sendText("{\"type\":\"intent\",\"name\":\"\xC3\x28\"}");
  EXPECT_EQ(broken->read(), std::nullopt);
  // The id is 4, not 3: the stranger passed the origin check and took an id although it was not
  // reported as connected.
  EXPECT_TRUE(listener_.waitFor("closed 4"));
  EXPECT_TRUE(logged("not valid UTF-8"));

  core_.invoke([&] { server_->broadcast(Json{{"type", "view"}}); });
  // The first client still receives after the others were dropped, and the broadcast is the next
  // frame it sees.
  EXPECT_EQ(bystander->read(), R"({"type":"view"})");
}

TEST_F(LoopbackServerTest, AClientThatNeverReadsIsDroppedAndStallsNobody) {
  auto stalled = controlClient();
  auto reader = controlClient();
  // 64 << 10 is 65,536 characters, a quarter of maxQueuedBytes.
  const std::string pad(64 << 10, 'v');
  bool dropped = false;
  // The system's socket buffers take in data before the server's queue starts to grow, so the
  // number of rounds is not known beforehand. 2000 rounds allow for about 125 MiB, and the loop
  // ends as soon as the client is dropped.
  for (int i = 0; i < 2000 && !dropped; ++i) {
    core_.invoke([&] { server_->broadcast(Json{{"type", "view"}, {"n", i}, {"pad", pad}}); });
    // Reading after each broadcast keeps the reader's own queue short, so the limit hits the
    // stalled client and not this one.
    auto frame = reader->read();
    ASSERT_TRUE(frame.has_value()) << "the reader missed message " << i;
    // The comma after the number keeps 1 from matching 10 or 100.
    ASSERT_NE(frame->find("\"n\":" + std::to_string(i) + ","), std::string::npos);
    // Two control clients were connected, so a count of 1 means that one has gone.
    dropped = core_.invoke([&] { return server_->controlClientCount() == 1; });
  }
  EXPECT_TRUE(dropped);
  EXPECT_TRUE(listener_.waitFor("closed 1"));
  EXPECT_TRUE(logged("control client 1: dropped: it does not read"));
}

TEST_F(LoopbackServerTest, OverlayStreamCarriesOnlyOverlayRecords) {
  // Published before anybody is connected. The socket opened next still gets it, so a page that
  // loads late starts with the current record.
  core_.invoke([&] { server_->publishOverlay(Json{{"overlay", nullptr}, {"at", 1}}); });
  TestSocket overlay(port_);
  ASSERT_EQ(overlay.open("/overlay", std::nullopt), 101U) << "tools send no Origin";
  EXPECT_EQ(overlay.read(), R"({"type":"overlay","message":{"overlay":null,"at":1}})");

  TestSocket foreign(port_);
  EXPECT_EQ(foreign.open("/overlay", "https://evil.example"), 403U);

  auto control = controlClient();
  overlay.sendText(R"({"type":"intent","name":"ignored"})");
  core_.invoke([&] {
    // Sent ahead of the second record, so an overlay socket that received it would fail the next
    // read.
    server_->broadcast(Json{{"type", "view"}});
    server_->publishOverlay(Json{{"overlay", {{"title", "Hi"}}}, {"at", 2}});
  });
  EXPECT_EQ(overlay.read(), R"({"type":"overlay","message":{"overlay":{"title":"Hi"},"at":2}})");
  EXPECT_EQ(control->read(), R"({"type":"view"})");
  for (const auto& event : listener_.events()) {
    EXPECT_EQ(event.find("ignored"), std::string::npos) << "overlay clients never reach the app";
  }
}

TEST_F(LoopbackServerTest, OnlyTheKeyedOverlayPageGetsEffectsAndOnlyItsAnswersComeBack) {
  // Without the key (or with a wrong one) a socket sees the records, and nothing else.
  TestSocket wrongKey(port_);
  // Wrong in the last character, yet still upgraded with 101: a bad key makes the socket an
  // anonymous one instead of refusing it.
  ASSERT_EQ(wrongKey.open("/overlay?key=00112233445566778899aabbccddeefe", std::nullopt), 101U);
  auto overlay = std::make_unique<TestSocket>(port_);
  ASSERT_EQ(overlay->open(kKeyedOverlay, std::nullopt), 101U);
  ASSERT_TRUE(listener_.waitFor("keyed overlay connected "));
  // Does not match the keyed event, which begins with "keyed ". Both kinds have to be in the list
  // before the ids are read from it.
  ASSERT_TRUE(listener_.waitFor("overlay connected "));
  std::string connected;
  std::string anonymous;
  for (const auto& event : listener_.events()) {
    // 24 is the length of "keyed overlay connected " and 18 that of "overlay connected "; what
    // follows is the id.
    if (event.starts_with("keyed overlay connected ")) connected = event.substr(24);
    if (event.starts_with("overlay connected ")) anonymous = event.substr(18);
  }
  // std::stoull throws on an empty string; the two waits above make sure that an id was found.
  const ClientId id = std::stoull(connected);

  // The application's effects reach the keyed client by its id; an anonymous one is sent none.
  core_.invoke([&] {
    server_->send(std::stoull(anonymous), Json{{"type", "effect"}, {"id", "e0"}});
    server_->send(id, Json{{"type", "effect"}, {"id", "e1"}});
  });
  EXPECT_EQ(overlay->read(), R"({"type":"effect","id":"e1"})");
  // No frame may come, so this read is expected to time out; the shorter limit keeps the wait
  // brief.
  EXPECT_EQ(wrongKey.read(300ms), std::nullopt);
  EXPECT_EQ(wrongKey.lastError(), beast::error::timeout) << "still open";
  wrongKey.sendText(R"({"type":"effectDone","id":"e0","ok":true})");

  // Answers and paint reports come back; anything else (or anything malformed) does not.
  overlay->sendText(R"({"type":"intent","name":"ignored"})");
  overlay->sendText("not json");
  overlay->sendText(R"(["effectDone"])");
  overlay->sendText(R"({"type":"effectDone","id":"e1","ok":true})");
  overlay->sendText(R"({"type":"painted","id":"job-1"})");
  // The paint report was sent last. Once it is there, the frames before it have been handled, and
  // the list of messages is complete.
  ASSERT_TRUE(listener_.waitFor("overlay message " + connected + R"( {"type":"painted")"))
      << ::testing::PrintToString(listener_.events());
  std::vector<std::string> messages;
  for (const auto& event : listener_.events()) {
    if (event.starts_with("overlay message ")) messages.push_back(event);
  }
  // Compares the full list, so an answer from the socket without the key or one of the three
  // unsuitable frames would show up as an extra entry.
  EXPECT_EQ(messages,
            (std::vector<std::string>{
                "overlay message " + connected + R"( {"type":"effectDone","id":"e1","ok":true})",
                "overlay message " + connected + R"( {"type":"painted","id":"job-1"})"}));

  overlay.reset();
  EXPECT_TRUE(listener_.waitFor("overlay closed " + connected));
}

TEST_F(LoopbackServerTest, TakesAFreePortWhenThePreferredOneIsTaken) {
  ServerOptions options;
  // The fixture's server is listening on this port, so the second one cannot have it.
  options.preferredPort = port_;
  options.log = [](std::string_view) {};
  auto [taken, port] = core_.invoke([&] {
    // Lives inside the lambda, so it is created, started and destroyed on the core thread. The
    // results are returned by value because the server is gone afterwards.
    LoopbackServer second(core_.context(), core_.scheduler(), options);
    second.start();
    return std::pair{second.portWasTaken(), second.port()};
  });
  EXPECT_TRUE(taken);
  EXPECT_NE(port, port_);
}

// A bare TCP connection that sends some bytes and then, unless told, nothing more.
class RawClient {
 public:
  RawClient(std::uint16_t port, std::string_view bytes) : socket_(context_) {
    socket_.connect(tcp::endpoint(net::ip::address_v4::loopback(), port));
    send(bytes);
  }

  // Returns false once a write fails. An empty text writes nothing and counts as success, which
  // gives a client that connects and stays silent.
  bool send(std::string_view bytes) {
    beast::error_code ec;
    if (!bytes.empty()) net::write(socket_, net::buffer(bytes), ec);
    return !ec;
  }

  // Reads what comes until the server closes the connection (true) or `limit` passes (false).
  bool closedWithin(std::chrono::milliseconds limit) {
    // The end is fixed once. Data that keeps arriving starts another round but does not extend the
    // limit.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      std::optional<beast::error_code> result;
      // Started anew in each round. The handler keeps the bytes, so received() has the full answer
      // after the connection is closed.
      socket_.async_read_some(net::buffer(buffer_), [&](beast::error_code ec, std::size_t got) {
        result = ec;
        received_.append(buffer_.data(), got);
      });
      context_.restart();
      context_.run_for(std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now()));
      if (!result) {
        beast::error_code ignored;
        // The pending read refers to result, a local of this round. It is cancelled and the
        // context run until the handler is done, so that nothing is left pointing at it.
        socket_.cancel(ignored);
        context_.restart();
        context_.run();
        return false;
      }
      // Any error counts as closed, be it an orderly end or a reset.
      if (*result) return true;
    }
    return false;
  }

  [[nodiscard]] const std::string& received() const { return received_; }

 private:
  net::io_context context_;
  tcp::socket socket_;
  std::array<char, 4096> buffer_{};
  std::string received_;
};

// Small limits, and time limits long enough that nothing in the crowd goes away by itself.
class CrowdedServerTest : public LoopbackServerTest {
 protected:
  // With 60-second time limits, places are not freed by waiting during a test; room has to come
  // from refusing or evicting connections by number.
  void configure(ServerOptions& options) override {
    options.maxHttpConnections = 4;
    options.maxControlClients = 2;
    options.maxOverlayClients = 3;
    options.maxKeyedOverlayClients = 2;
    options.authTimeout = 60s;
    options.requestHeaderTimeout = 60s;
    options.keepAliveTimeout = 60s;
    options.overlayIdleTimeout = 60s;
  }

  bool controlClientsReach(std::size_t count) {
    // Asks repeatedly, because the server learns of a lost connection some time after the client
    // is destroyed.
    return waitUntil([&] { return server_->controlClientCount() == count; });
  }
};

TEST_F(CrowdedServerTest, TheWindowsChannelGetsInWhateverElseHoldsTheSlots) {
  // The empty line that ends the headers is left out, so the server goes on waiting for the rest
  // of the request.
  const std::string halfOpen = "GET / HTTP/1.1\r\nHost: " + hostHeader() + "\r\n";
  // The first byte of a 60,000-byte body, the rest never comes (or one byte a second).
  auto slowBody = [&](std::string_view method, std::string_view host) {
    return std::string(method) + " / HTTP/1.1\r\nHost: " + std::string(host) +
           "\r\nContent-Length: 60000\r\n\r\nA";
  };
  struct Crowd {
    std::string what;
    // shared_ptr<void> lets one list hold both kinds of client, and each is still destroyed as its
    // real type.
    std::function<std::shared_ptr<void>()> open;
    std::string logLine;  // logged once for the whole crowd, not once per connection ("": none)
  };
  const std::vector<Crowd> crowds{
      {"idle overlay sockets",
       [&]() -> std::shared_ptr<void> {
         auto socket = std::make_shared<TestSocket>(port_);
         socket->open("/overlay", std::nullopt);
         return socket;
       },
       "overlay: refused a connection: 3 are open"},
      {"half-open requests",
       [&]() -> std::shared_ptr<void> { return std::make_shared<RawClient>(port_, halfOpen); },
       "closed the HTTP connection that waited longest for a request: 4 are open"},
      {"connections that never send a byte",
       [&]() -> std::shared_ptr<void> { return std::make_shared<RawClient>(port_, ""); },
       "closed the HTTP connection that waited longest for a request: 4 are open"},
      {"slow request bodies",
       [&]() -> std::shared_ptr<void> {
         return std::make_shared<RawClient>(port_, slowBody("GET", hostHeader()));
       },
       "closed the HTTP connection that waited longest for a request: 4 are open"},
      {"slow bodies of a method never taken",
       [&]() -> std::shared_ptr<void> {
         return std::make_shared<RawClient>(port_, slowBody("POST", hostHeader()));
       },
       ""},
      {"slow bodies for another host",
       [&]() -> std::shared_ptr<void> {
         return std::make_shared<RawClient>(port_, slowBody("POST", "evil.example"));
       },
       ""},
      {"control sockets without the secret",
       [&]() -> std::shared_ptr<void> {
         auto socket = std::make_shared<TestSocket>(port_);
         socket->open("/control", origin());
         return socket;
       },
       "control: closed the oldest client without the secret: 2 are open"},
  };
  for (const auto& crowd : crowds) {
    SCOPED_TRACE(crowd.what);
    // Earlier crowds may have logged the same line, so what matters is how much the count grows
    // during this one.
    const std::size_t linesBefore = loggedLines(crowd.logLine);
    std::vector<std::shared_ptr<void>> held;
    // Twelve is more than any of the limits (4 HTTP, 3 overlay, 2 control), so each crowd fills
    // its kind of place and asks for more.
    for (int i = 0; i < 12; ++i) held.push_back(crowd.open());

    auto window = controlClient();
    // The crowd is still held here. In the case of control sockets without the secret the count
    // nevertheless reaches 1 and later 0, so it covers authenticated clients only.
    EXPECT_TRUE(controlClientsReach(1));
    EXPECT_EQ(get("/").body, kIndex) << "a page still loads";
    // Frees the window's place, so the next crowd starts with no authenticated client.
    window.reset();
    EXPECT_TRUE(controlClientsReach(0));
    // Cases that share a line may fall in one burst (no new line) or in two (one new line).
    if (!crowd.logLine.empty()) {
      // At least one line overall, and at most one new line for this crowd, although several of
      // its connections were turned away.
      EXPECT_GE(loggedLines(crowd.logLine), 1U);
      EXPECT_LE(loggedLines(crowd.logLine) - linesBefore, 1U);
    }
  }
  // OBS's page still finds a slot once the crowd of overlay sockets is gone.
  EXPECT_TRUE(waitUntil([&] { return server_->overlayClientCount() == 0; }));
  TestSocket obs(port_);
  EXPECT_EQ(obs.open("/overlay", origin()), 101U);
}

TEST_F(CrowdedServerTest, TheKeyedOverlayPageGetsInWhateverHoldsTheOverlayPlaces) {
  // Sockets without the key that answer every ping hold all their places for as long as they like.
  std::vector<std::unique_ptr<TestSocket>> crowd;
  // Three is maxOverlayClients, so the next socket without the key gets 503.
  for (int i = 0; i < 3; ++i) {
    crowd.push_back(std::make_unique<TestSocket>(port_));
    ASSERT_EQ(crowd.back()->open("/overlay", std::nullopt), 101U);
  }
  TestSocket more(port_);
  EXPECT_EQ(more.open("/overlay", origin()), 503U);

  // OBS's page gets in, and so do its reloads: the oldest keyed socket gives way to the newest.
  std::vector<std::unique_ptr<TestSocket>> pages;
  // One more than maxKeyedOverlayClients. The third page is let in as well, and the first one has
  // to go for it.
  for (int i = 0; i < 3; ++i) {
    pages.push_back(std::make_unique<TestSocket>(port_));
    ASSERT_EQ(pages.back()->open(kKeyedOverlay, origin()), 101U) << i;
  }
  // Three sockets without the key plus two with it: the two kinds are limited separately and
  // counted together.
  EXPECT_TRUE(waitUntil([&] { return server_->overlayClientCount() == 5; }));
  EXPECT_EQ(pages.front()->read(), std::nullopt);
  // An error other than the timeout means the connection ended; a page that was merely quiet would
  // also give nullopt.
  EXPECT_NE(pages.front()->lastError(), beast::error::timeout) << "the oldest keyed page went";
  EXPECT_TRUE(logged("overlay: closed the oldest page with the key: 2 are open"));
}

TEST_F(CrowdedServerTest, OverlaySocketsNeverTakeTheControlSlotsNorTheOtherWayRound) {
  std::vector<std::unique_ptr<TestSocket>> overlays;
  for (int i = 0; i < 3; ++i) {
    overlays.push_back(std::make_unique<TestSocket>(port_));
    ASSERT_EQ(overlays.back()->open("/overlay", std::nullopt), 101U);
  }
  TestSocket fourth(port_);
  // The overlay limit is reached, yet the two control clients below still get in, because they are
  // counted on their own.
  EXPECT_EQ(fourth.open("/overlay", std::nullopt), 503U);
  auto first = controlClient();
  auto second = controlClient();
  // Both control slots hold the secret: a third is refused rather than pushing one out.
  TestSocket third(port_);
  // Clients without the secret may be pushed out for a newcomer, but those that have shown it keep
  // their places, so the newcomer is turned away.
  EXPECT_EQ(third.open("/control", origin()), 503U);
  EXPECT_TRUE(logged("control: refused a connection: 2 are open"));
  EXPECT_EQ(core_.invoke([&] { return server_->overlayClientCount(); }), 3U);
}

TEST_F(LoopbackServerTest, ARequestIsJudgedByItsHeadersBeforeItsBody) {
  const std::string host = "Host: " + hostHeader() + "\r\n";
  // Announces 60,000 bytes and sends one. A server that waited for the body would not answer
  // within the two seconds allowed below.
  const std::string body = "Content-Length: 60000\r\n\r\nA";  // and nothing more
  struct Case {
    std::string what;
    std::string sent;
    std::string status;
  };
  const Case cases[] = {
      {"a method never taken", "POST /x HTTP/1.1\r\n" + host + body, "HTTP/1.1 405"},
      {"another host", "GET / HTTP/1.1\r\nHost: evil.example\r\n" + body, "HTTP/1.1 403"},
      {"another site's page",
       "GET / HTTP/1.1\r\n" + host + "Origin: https://evil.example\r\n" + body, "HTTP/1.1 403"},
      {"another site's page, no body",
       "GET / HTTP/1.1\r\n" + host + "Origin: http://127.0.0.1:1\r\n\r\n", "HTTP/1.1 403"},
  };
  for (const auto& c : cases) {
    RawClient client(port_, c.sent);
    EXPECT_TRUE(client.closedWithin(2s)) << c.what << ": answered and closed without the body";
    // received() holds the raw answer, so the status line is compared from its first byte.
    EXPECT_TRUE(client.received().starts_with(c.status)) << c.what << ": " << client.received();
  }
  // Our own page's origin is welcome.
  EXPECT_EQ(get("/", {{"Origin", origin()}}).status, 200U);
}

// Short time limits, to see idle and silent connections go.
class TimeLimitServerTest : public LoopbackServerTest {
 protected:
  // Brief limits keep the waits short. The overlay limit of 1 s still leaves time for a ping and
  // its answer.
  void configure(ServerOptions& options) override {
    options.requestHeaderTimeout = 300ms;
    options.keepAliveTimeout = 300ms;
    options.overlayIdleTimeout = 1s;
  }
};

TEST_F(TimeLimitServerTest, IdleAndHalfOpenConnectionsAreClosed) {
  const std::string host = "Host: " + hostHeader() + "\r\n";
  struct Case {
    std::string what;
    std::string sent;
    bool trickle;  // goes on sending one byte of header every 50 ms
  };
  const Case cases[] = {
      {"nothing sent", "", false},
      {"half-open request", "GET / HTTP/1.1\r\n" + host, false},
      {"headers trickling in", "GET / HTTP/1.1\r\n" + host, true},
      {"kept alive after an answer", "GET / HTTP/1.1\r\n" + host + "\r\n", false},
  };
  for (const auto& c : cases) {
    RawClient client(port_, c.sent);
    bool closed = false;
    for (int i = 0; i < 100 && !closed; ++i) {
      // A trickling client listens for 50 ms and then sends another byte; the others wait up to
      // five seconds in one go. For the trickling one 100 rounds come to about five seconds.
      closed = client.closedWithin(c.trickle ? 50ms : 5s);
      // The added letters form a header line that has no end, so the request stays incomplete.
      // Each byte is activity, but it must not restart the time for the headers.
      if (c.trickle && !closed) client.send("X");
    }
    EXPECT_TRUE(closed) << c.what;
    if (c.what == "kept alive after an answer") {
      EXPECT_NE(client.received().find("200 OK"), std::string::npos);
    } else {
      // An incomplete request gets no answer at all, just the end of the connection; the completed
      // one has its 200 first and is closed when idle.
      EXPECT_EQ(client.received(), "") << c.what;
    }
  }
  // The half-open ones are worth a line; one, not one per connection.
  EXPECT_EQ(loggedLines("closed a connection whose request did not arrive in time (300 ms for "
                        "the headers)"),
            1U);
}

TEST_F(TimeLimitServerTest, ASilentOverlaySocketIsDroppedAndAnAnsweringOneStays) {
  TestSocket silent(port_);  // never reads, so never answers a ping
  ASSERT_EQ(silent.open("/overlay", std::nullopt), 101U);
  // Makes sure the silent socket is registered, and its idle time running, before the second one
  // connects.
  ASSERT_TRUE(listener_.waitFor("overlay connected "));
  TestSocket answering(port_);
  ASSERT_EQ(answering.open("/overlay", std::nullopt), 101U);

  // Reading answers the server's pings; nothing else arrives meanwhile.
  EXPECT_EQ(answering.read(3s), std::nullopt);
  EXPECT_EQ(answering.lastError(), beast::error::timeout) << "still open";
  EXPECT_TRUE(listener_.waitFor("overlay closed "));
  std::vector<std::string> closed;
  for (const auto& event : listener_.events()) {
    if (event.starts_with("overlay closed ")) closed.push_back(event);
  }
  // Exactly one may have closed. Together with the timeout above and the count of 1 below, this
  // shows that the answering socket is the one that stayed.
  EXPECT_EQ(closed.size(), 1U) << ::testing::PrintToString(listener_.events());
  EXPECT_EQ(core_.invoke([&] { return server_->overlayClientCount(); }), 1U);
  EXPECT_TRUE(logged("overlay: dropped a client that did not answer a ping"));
}

}  // namespace
}  // namespace kavro::server
