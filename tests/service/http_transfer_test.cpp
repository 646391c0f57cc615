#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <functional>
#include <istream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/common/json.hpp"
#include "core/common/text.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/service/http.hpp"

namespace kavro::service {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// One request as the loopback server read it; header names lower-cased.
struct Received {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;
  std::string body;
};

struct Reply {
  Reply() = default;
  Reply(int status, std::string body, std::string location = {},
        std::chrono::milliseconds delay = std::chrono::milliseconds(0))
      : status(status), body(std::move(body)), location(std::move(location)), delay(delay) {}

  int status = 200;
  std::string body = "{}";
  std::string location;
  std::chrono::milliseconds delay{0};
};

// A plain HTTP/1.1 server on 127.0.0.1, a thread per connection, for real transfers in tests. A
// delayed reply waits at most until the server stops.
class LoopbackServer {
 public:
  using Handler = std::function<Reply(const Received&)>;

  // Port 0 lets the system pick a free port, which port() reads back. The acceptor is listening
  // before the constructor returns, so a client may connect at once.
  explicit LoopbackServer(Handler handler)
      : handler_(std::move(handler)),
        acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)),
        thread_([this] { serve(); }) {}
  // The order matters: the flag is set before the wake-up connection so that serve() sees it when
  // accept returns, and the accepting thread is joined before connections_ is walked, since that
  // thread appends to it without a lock.
  ~LoopbackServer() {
    stopping_ = true;
    // Wakes the blocking accept.
    boost::system::error_code ignored;
    tcp::socket wake(io_);
    wake.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port()), ignored);
    thread_.join();
    for (auto& connection : connections_) connection.join();
  }

  [[nodiscard]] unsigned short port() const { return acceptor_.local_endpoint().port(); }
  [[nodiscard]] std::string origin() const { return "http://127.0.0.1:" + std::to_string(port()); }
  std::vector<Received> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void serve() {
    while (!stopping_) {
      tcp::socket socket(io_);
      boost::system::error_code error;
      acceptor_.accept(socket, error);
      if (error || stopping_) continue;
      // The lambda owns the socket, so the connection closes when the thread is done with
      // handle().
      connections_.emplace_back([this, socket = std::move(socket)]() mutable { handle(socket); });
    }
  }

  void handle(tcp::socket& socket) {
    boost::system::error_code error;
    asio::streambuf buffer;
    // May take in bytes past the blank line, so the start of the body can already be in the
    // buffer.
    asio::read_until(socket, buffer, "\r\n\r\n", error);
    if (error) return;
    std::istream in(&buffer);
    Received request;
    std::string line;
    std::getline(in, line);
    std::size_t space = line.find(' ');
    request.method = line.substr(0, space);
    // In "POST /echo HTTP/1.1" the spaces are at 4 and 10, so the target is the 10 - 4 - 1 = 5
    // characters from position 5.
    request.target = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
    // getline removes the \n but leaves the \r, so the blank line that ends the headers reads as a
    // lone \r.
    while (std::getline(in, line) && line != "\r") {
      std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      request.headers[common::toLower(line.substr(0, colon))] =
          common::trim(line.substr(colon + 1));
    }
    std::size_t length =
        request.headers.count("content-length") ? std::stoul(request.headers["content-length"]) : 0;
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // If 20 bytes were announced and 12 came with the head, the 8 missing ones are read here.
    // Asking for more would block, as the client is waiting for its reply.
    if (body.size() < length) {
      std::string rest(length - body.size(), '\0');
      asio::read(socket, asio::buffer(rest), error);
      body += rest;
    }
    request.body = body;
    {
      // Recorded before the handler and the delay, so a test can see that a hung request has
      // arrived while its reply is still outstanding.
      std::lock_guard lock(mutex_);
      received_.push_back(request);
    }
    Reply reply = handler_(request);
    auto due = std::chrono::steady_clock::now() + reply.delay;
    // Sleeps in 10 ms steps rather than once, so the destructor's join does not have to sit out a
    // long delay.
    while (!stopping_ && std::chrono::steady_clock::now() < due) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\n";
    if (!reply.location.empty()) head += "Location: " + reply.location + "\r\n";
    head += "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
            std::to_string(reply.body.size()) + "\r\n\r\n";
    asio::write(socket, asio::buffer(head + reply.body), error);
  }

  Handler handler_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::mutex mutex_;
  std::vector<Received> received_;
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> connections_;  // the accepting thread's own; joined after it
  // Must stay the last member: members are built in declaration order, and serve() uses the others
  // as soon as this thread starts.
  std::thread thread_;
};

// Answers /echo with what it received; /hop/N redirects N more times before answering.
Reply echo(const Received& r) {
  // Reports the token as the server saw it, so a test can tell from the answer whether the header
  // was passed on.
  auto auth = r.headers.find("authorization");
  return Reply{200, Json{{"method", r.method},
                         {"auth", auth == r.headers.end() ? "" : auth->second},
                         {"body", r.body}}
                        .dump()};
}

class HttpRedirects : public ::testing::Test {
 protected:
  // Declared before service_, whose handler uses it: destruction runs in reverse, so service_
  // joins its threads while other_ still exists.
  LoopbackServer other_{echo};
  LoopbackServer service_{[this](const Received& r) -> Reply {
    // rfind at position 0 is a prefix test. "/hop/2" leads to "/hop/1" and then "/hop/0", which
    // echoes, so N is the number of redirects to follow.
    if (r.target.rfind("/hop/", 0) == 0) {
      int left = std::stoi(r.target.substr(5));
      if (left == 0) return echo(r);
      return Reply{302, "", "/hop/" + std::to_string(left - 1)};
    }
    if (r.target == "/other") return Reply{307, "", other_.origin() + "/echo"};
    if (r.target == "/localhost") {
      // The same server and port under another host name, which makes it a different origin.
      return Reply{308, "", "http://localhost:" + std::to_string(service_.port()) + "/echo"};
    }
    if (r.target == "/see-other") return Reply{303, "", "/echo"};
    if (r.target == "/temporary") return Reply{307, "", "/echo"};
    if (r.target == "/ftp") return Reply{302, "", "ftp://127.0.0.1/file"};
    return echo(r);
  }};

  HttpResult send(const std::string& path, std::string method = "GET",
                  std::optional<std::string> body = std::nullopt) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = service_.origin() + path;
    request.headers = {{"Authorization", "Bearer secret-token"}};
    if (body) request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::move(body);
    request.followRedirects = true;
    request.timeoutMs = 10000;
    return performCurl(request);
  }
  static Json bodyOf(const HttpResult& result) { return Json::parse(result.body); }
};

TEST_F(HttpRedirects, FollowsUpToFiveAndStopsAfter) {
  // Both sides of the limit: /hop/5 reaches the echo with its fifth redirect, while /hop/6 would
  // need a sixth and ends as a failed transfer.
  HttpResult five = send("/hop/5");
  ASSERT_TRUE(five.transportOk) << five.error;
  EXPECT_EQ(five.status, 200);
  EXPECT_EQ(bodyOf(five)["auth"], "Bearer secret-token");  // same origin all the way

  HttpResult six = send("/hop/6");
  EXPECT_FALSE(six.transportOk);
  EXPECT_EQ(six.error, "Stopped after 5 redirects.");

  // followRedirects keeps its default here, so the 302 itself is the result.
  HttpRequest plain;
  plain.url = service_.origin() + "/hop/1";
  HttpResult unfollowed = performCurl(plain);
  EXPECT_EQ(unfollowed.status, 302);
}

TEST_F(HttpRedirects, TheTokenNeverLeavesItsOrigin) {
  for (const char* path : {"/other", "/localhost"}) {
    HttpResult result = send(path, "POST", R"({"a":1})");
    ASSERT_TRUE(result.transportOk) << path << ": " << result.error;
    EXPECT_EQ(bodyOf(result)["auth"], "") << path;
    EXPECT_EQ(bodyOf(result)["method"], "POST") << path;  // 307/308 keep method and body
    EXPECT_EQ(bodyOf(result)["body"], R"({"a":1})") << path;
  }
  // One request, because /localhost leads back to service_. Looking at the header map shows that
  // the header was absent, not just sent without a value.
  ASSERT_EQ(other_.received().size(), 1u);
  EXPECT_EQ(other_.received()[0].headers.count("authorization"), 0u);
}

TEST_F(HttpRedirects, MethodsChangeAsBrowsersDoAndOtherSchemesAreRefused) {
  // 303 turns the POST into a GET without a body. The target is on the same origin, so the token
  // stays.
  HttpResult seeOther = send("/see-other", "POST", R"({"a":1})");
  EXPECT_EQ(bodyOf(seeOther)["method"], "GET");
  EXPECT_EQ(bodyOf(seeOther)["body"], "");
  EXPECT_EQ(bodyOf(seeOther)["auth"], "Bearer secret-token");
  HttpResult temporary = send("/temporary", "POST", R"({"a":1})");
  EXPECT_EQ(bodyOf(temporary)["method"], "POST");
  EXPECT_EQ(bodyOf(temporary)["body"], R"({"a":1})");

  HttpResult ftp = send("/ftp");
  EXPECT_FALSE(ftp.transportOk);
  EXPECT_EQ(ftp.error, "Refused a redirect to ftp address.");
}

// Longer than the time limits used below, so a hung call is ended by the client and not by an
// answer.
constexpr auto kHang = std::chrono::milliseconds(60000);

// Answers /hang/... only when the server stops, anything else at once.
Reply hangOrAnswer(const Received& r) {
  if (r.target.rfind("/hang", 0) == 0) return Reply{200, "{}", "", kHang};
  // One byte over the limit, the smallest body that has to be refused.
  if (r.target == "/large") return Reply{200, std::string(CurlHttpClient::kMaxBodyBytes + 1, 'x')};
  return Reply{200, Json{{"path", r.target}}.dump()};
}

// A CurlHttpClient posting to simulated time; its results are collected in the order they reach
// the core.
class HttpClientTest : public ::testing::Test {
 protected:
  struct Done {
    std::string name;
    HttpResult result;
  };

  // The name doubles as the path when no URL is set: "hang/1" goes to "/hang/1". Callbacks run
  // inside runPosted on the test's thread, so done_ needs no lock.
  void send(CurlHttpClient& http, const std::string& name, HttpRequest request) {
    if (request.url.empty()) request.url = server_.origin() + "/" + name;
    http.send(std::move(request), [this, name](HttpResult r) { done_.push_back({name, r}); });
  }
  // Runs the core's posted work until `count` results have arrived (or 20 s have passed).
  bool waitFor(std::size_t count) {
    for (int i = 0; i < 2000 && done_.size() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      core_.runPosted();
    }
    return done_.size() >= count;
  }
  bool received(const std::string& target) {
    // One copy is searched; begin and end from two calls to received() would belong to different
    // vectors.
    auto all = server_.received();
    return std::any_of(all.begin(), all.end(), [&](const auto& r) { return r.target == target; });
  }
  // Does not run the core's posted work, so results that are ready stay pending until waitFor or
  // runPosted.
  bool waitReceived(const std::string& target) {
    for (int i = 0; i < 2000 && !received(target); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return received(target);
  }
  // Both limits are in milliseconds. queueLimitMs bounds the wait for a free place, and 0 sets no
  // such bound.
  static HttpRequest limited(long timeoutMs, long queueLimitMs = 0) {
    HttpRequest request;
    request.timeoutMs = timeoutMs;
    request.queueLimitMs = queueLimitMs;
    return request;
  }

  LoopbackServer server_{hangOrAnswer};
  runtime::ManualScheduler core_;
  std::vector<Done> done_;
};

// Four hung endpoints at once: a quick answer asked for after them is not held up, and each hung
// call ends at its own limit.
TEST_F(HttpClientTest, HungEndpointsNeverDelayAnother) {
  CurlHttpClient http(core_);
  for (const char* name : {"hang/1", "hang/2", "hang/3", "hang/4"}) {
    send(http, name, limited(2000, 2000));
  }
  // All four calls must have reached the server before the quick one is sent; otherwise it might
  // not meet them open side by side.
  for (const char* target : {"/hang/1", "/hang/2", "/hang/3", "/hang/4"}) {
    ASSERT_TRUE(waitReceived(target)) << target;
  }
  send(http, "quick", limited(2000, 2000));
  ASSERT_TRUE(waitFor(5));
  ASSERT_EQ(done_[0].name, "quick");
  EXPECT_EQ(done_[0].result.status, 200);
  EXPECT_EQ(Json::parse(done_[0].result.body)["path"], "/quick");
  for (std::size_t i = 1; i < done_.size(); ++i) {
    EXPECT_TRUE(done_[i].result.timedOut) << done_[i].name << ": " << done_[i].result.error;
    EXPECT_FALSE(done_[i].result.transportOk) << done_[i].name;
  }
}

// With every slot held by a hung call, a request waiting for one is given up at its queue limit,
// unsent and before the hung call's own limit; one without a queue limit waits for the slot.
TEST_F(HttpClientTest, AWaitingRequestEndsAtItsQueueLimitUnsent) {
  // A single slot, so the limits fix the order: "queued" gives up after 200 ms, "hang" times out
  // at 1500 ms and frees the slot, and "patient" then gets its answer.
  CurlHttpClient http(core_, 1);
  send(http, "hang", limited(1500));
  send(http, "queued", limited(0, 200));
  send(http, "patient", limited(5000));
  ASSERT_TRUE(waitFor(3));
  EXPECT_EQ(done_[0].name, "queued");
  EXPECT_TRUE(done_[0].result.timedOut);
  EXPECT_EQ(done_[0].result.error, "The request waited too long to be sent.");
  EXPECT_EQ(done_[1].name, "hang");
  EXPECT_TRUE(done_[1].result.timedOut);
  EXPECT_EQ(done_[2].name, "patient");
  EXPECT_EQ(done_[2].result.status, 200);
  EXPECT_FALSE(received("/queued"));
}

TEST_F(HttpClientTest, AbortEndsATransferWaitingOrRunning) {
  CurlHttpClient http(core_);
  HttpRequest early = limited(10000);
  early.abort = std::make_shared<std::atomic<bool>>(true);
  send(http, "early", early);
  ASSERT_TRUE(waitFor(1));
  EXPECT_TRUE(done_[0].result.aborted);
  EXPECT_EQ(done_[0].result.error, "The request was cancelled before it was sent.");
  EXPECT_FALSE(received("/early"));

  HttpRequest running = limited(10000);
  // The name alone would lead to "/running", which is answered at once, so the URL points to a
  // path that hangs.
  running.url = server_.origin() + "/hang/running";
  running.abort = std::make_shared<std::atomic<bool>>(false);
  // send takes a copy, but the copy shares the abort flag through its shared_ptr, so the store
  // below reaches the running transfer.
  send(http, "running", running);
  ASSERT_TRUE(waitReceived("/hang/running"));
  running.abort->store(true);
  ASSERT_TRUE(waitFor(2));
  EXPECT_TRUE(done_[1].result.aborted);
  EXPECT_FALSE(done_[1].result.timedOut);
  EXPECT_EQ(done_[1].result.error, "The request was cancelled.");
}

TEST_F(HttpClientTest, ShutdownEndsOpenTransfersAndADestroyedClientCallsNothing) {
  {
    // With one slot the requests cover three states: "hang" is running, "waiting" is queued behind
    // it and "late" comes after the shutdown. Each still gets its callback, marked as aborted.
    CurlHttpClient http(core_, 1);
    send(http, "hang", limited(0));
    send(http, "waiting", limited(0));
    ASSERT_TRUE(waitReceived("/hang"));
    http.shutdown();
    send(http, "late", limited(0));
    ASSERT_TRUE(waitFor(3));
    for (const auto& d : done_) {
      EXPECT_TRUE(d.result.aborted) << d.name;
      EXPECT_FALSE(d.result.transportOk) << d.name;
    }
    EXPECT_FALSE(received("/waiting"));
    EXPECT_FALSE(received("/late"));
  }
  done_.clear();
  {
    // The inner scope destroys this client while its transfer is open. A callback left behind
    // would run in runPosted below and fill done_, which was emptied for this.
    CurlHttpClient http(core_);
    send(http, "hang/gone", limited(0));
    ASSERT_TRUE(waitReceived("/hang/gone"));
  }
  core_.runPosted();
  EXPECT_TRUE(done_.empty());
}

TEST_F(HttpClientTest, ABodyAboveTheLimitEndsTheTransfer) {
  CurlHttpClient http(core_);
  send(http, "large", limited(20000));
  ASSERT_TRUE(waitFor(1));
  EXPECT_FALSE(done_[0].result.transportOk);
  EXPECT_EQ(done_[0].result.error, "The response was too large.");
}

// A burst of the user's calls to a hung endpoint fills every place the user has; the snapshot
// poll, the sync cycle and the capture poll still go out at once, each within a short queue limit.
TEST_F(HttpClientTest, TheLoopsNeverWaitBehindTheUsersCalls) {
  CurlHttpClient http(core_);
  // These calls hang for up to 30 s, so the three results awaited below are expected to be those
  // of the loops.
  for (int i = 0; i < 18; ++i) send(http, "hang/" + std::to_string(i), limited(30000, 30000));
  for (int i = 0; i < 2000 && server_.received().size() < CurlHttpClient::kUserPlaces; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(server_.received().size(), CurlHttpClient::kUserPlaces);
  const std::pair<const char*, HttpLane> loops[] = {{"poll", HttpLane::kLivePoll},
                                                    {"sync", HttpLane::kSync},
                                                    {"capture", HttpLane::kCapturePoll}};
  for (const auto& [name, lane] : loops) {
    // The queue limit is 1 s against hangs of 30 s: a loop that had to wait for a user's place
    // would time out instead of getting its 200.
    HttpRequest request = limited(30000, 1000);
    request.lane = lane;
    send(http, name, request);
  }
  ASSERT_TRUE(waitFor(3));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(done_[i].result.status, 200) << done_[i].name << ": " << done_[i].result.error;
  }
  // The user's further calls still wait for a place of their own.
  EXPECT_EQ(server_.received().size(), CurlHttpClient::kUserPlaces + 3);
}

// Keeps connections open between requests, answers the first request it ever reads and drops
// every later one: it closes the connection without a byte of answer, as a service does that
// ends an idle kept-alive connection just as a request arrives on it.
class DroppingServer {
 public:
  DroppingServer()
      : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)),
        thread_([this] { serve(); }) {}
  // stopping_ does not interrupt a connection thread that is blocked in a read. The joins return
  // once the peers have closed their connections, so a client has to be destroyed before this
  // server.
  ~DroppingServer() {
    stopping_ = true;
    boost::system::error_code ignored;
    tcp::socket wake(io_);
    wake.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port()), ignored);
    thread_.join();
    for (auto& connection : connections_) connection.join();
  }
  [[nodiscard]] unsigned short port() const { return acceptor_.local_endpoint().port(); }
  [[nodiscard]] std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port()) + path;
  }
  std::vector<std::string> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void serve() {
    while (!stopping_) {
      tcp::socket socket(io_);
      boost::system::error_code error;
      acceptor_.accept(socket, error);
      if (error || stopping_) continue;
      connections_.emplace_back([this, socket = std::move(socket)]() mutable { handle(socket); });
    }
  }

  void handle(tcp::socket& socket) {
    // Kept outside the loop because a read can take in bytes of the next request, which must carry
    // over.
    asio::streambuf buffer;
    for (;;) {
      boost::system::error_code error;
      // headEnd counts up to and including the blank line, while the buffer may hold more, so
      // exactly that many bytes are copied and consumed.
      std::size_t headEnd = asio::read_until(socket, buffer, "\r\n\r\n", error);
      if (error) return;
      std::string head(asio::buffers_begin(buffer.data()),
                       asio::buffers_begin(buffer.data()) + static_cast<std::ptrdiff_t>(headEnd));
      buffer.consume(headEnd);
      std::size_t length = 0;
      std::string lower = common::toLower(head);
      if (std::size_t at = lower.find("content-length:"); at != std::string::npos) {
        // 15 is the length of "content-length:". stoul skips the space and stops at the line end,
        // so " 22\r\n" gives 22.
        length = std::stoul(lower.substr(at + 15));
      }
      if (buffer.size() < length)
        asio::read(socket, buffer, asio::transfer_exactly(length - buffer.size()), error);
      buffer.consume(length);
      bool first = false;
      {
        // Adding and counting under one lock lets exactly one request be the first, even across
        // several connections.
        std::lock_guard lock(mutex_);
        received_.push_back(head.substr(0, head.find("\r\n")));
        first = received_.size() == 1;
      }
      if (!first) return;  // drops the connection unanswered
      // Without a Connection: close header HTTP/1.1 keeps the connection open, and Content-Length
      // tells the client where the answer ends.
      asio::write(socket,
                  asio::buffer(std::string("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                           "Content-Length: 2\r\n\r\n{}")),
                  error);
      if (error) return;
    }
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::mutex mutex_;
  std::vector<std::string> received_;
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> connections_;
  std::thread thread_;
};

// A request whose answer is dropped reaches the service exactly once and ends as one failure,
// whatever its method, even where the connection it would travel on was kept alive.
TEST_F(HttpClientTest, ADroppedAnswerIsNeverResent) {
  for (const char* method : {"POST", "GET"}) {
    SCOPED_TRACE(method);
    // A new server for each method, because it answers just the first request it ever reads.
    // Declared before the client so that the client is destroyed first.
    DroppingServer service;
    CurlHttpClient http(core_);
    done_.clear();
    for (const char* name : {"first", "second"}) {
      HttpRequest request = limited(10000);
      request.method = method;
      request.url = service.url(std::string("/") + name);
      if (std::string_view(method) == "POST") request.body = R"({"command":"addLikes"})";
      send(http, name, request);
      // Waits for each result before the next send, so the first connection is idle and could be
      // reused when "second" leaves.
      ASSERT_TRUE(waitFor(done_.size() + 1));
    }
    EXPECT_EQ(done_[0].result.status, 200);
    EXPECT_FALSE(done_[1].result.transportOk);
    std::vector<std::string> seen = service.received();
    // The answered request and one try of the second make two; a silent resend would make three.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], std::string(method) + " /second HTTP/1.1");
  }
}

}  // namespace
}  // namespace kavro::service
