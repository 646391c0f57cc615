#include <gtest/gtest.h>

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
#include "core/runtime/worker_pool.hpp"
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

// A plain HTTP/1.1 server on 127.0.0.1, one connection at a time, for real transfers in tests.
class LoopbackServer {
 public:
  using Handler = std::function<Reply(const Received&)>;

  explicit LoopbackServer(Handler handler)
      : handler_(std::move(handler)),
        acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)),
        thread_([this] { serve(); }) {}
  ~LoopbackServer() {
    stopping_ = true;
    // Wakes the blocking accept.
    boost::system::error_code ignored;
    tcp::socket wake(io_);
    wake.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port()), ignored);
    thread_.join();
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
      handle(socket);
    }
  }

  void handle(tcp::socket& socket) {
    boost::system::error_code error;
    asio::streambuf buffer;
    asio::read_until(socket, buffer, "\r\n\r\n", error);
    if (error) return;
    std::istream in(&buffer);
    Received request;
    std::string line;
    std::getline(in, line);
    std::size_t space = line.find(' ');
    request.method = line.substr(0, space);
    request.target = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
    while (std::getline(in, line) && line != "\r") {
      std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      request.headers[common::toLower(line.substr(0, colon))] =
          common::trim(line.substr(colon + 1));
    }
    std::size_t length =
        request.headers.count("content-length") ? std::stoul(request.headers["content-length"]) : 0;
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (body.size() < length) {
      std::string rest(length - body.size(), '\0');
      asio::read(socket, asio::buffer(rest), error);
      body += rest;
    }
    request.body = body;
    {
      std::lock_guard lock(mutex_);
      received_.push_back(request);
    }
    Reply reply = handler_(request);
    std::this_thread::sleep_for(reply.delay);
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
  std::thread thread_;
};

// Answers /echo with what it received; /hop/N redirects N more times before answering.
Reply echo(const Received& r) {
  auto auth = r.headers.find("authorization");
  return Reply{200, Json{{"method", r.method},
                         {"auth", auth == r.headers.end() ? "" : auth->second},
                         {"body", r.body}}
                        .dump()};
}

class HttpRedirects : public ::testing::Test {
 protected:
  LoopbackServer other_{echo};
  LoopbackServer service_{[this](const Received& r) -> Reply {
    if (r.target.rfind("/hop/", 0) == 0) {
      int left = std::stoi(r.target.substr(5));
      if (left == 0) return echo(r);
      return Reply{302, "", "/hop/" + std::to_string(left - 1)};
    }
    if (r.target == "/other") return Reply{307, "", other_.origin() + "/echo"};
    if (r.target == "/localhost") {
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
  HttpResult five = send("/hop/5");
  ASSERT_TRUE(five.transportOk) << five.error;
  EXPECT_EQ(five.status, 200);
  EXPECT_EQ(bodyOf(five)["auth"], "Bearer secret-token");  // same origin all the way

  HttpResult six = send("/hop/6");
  EXPECT_FALSE(six.transportOk);
  EXPECT_EQ(six.error, "Stopped after 5 redirects.");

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
  ASSERT_EQ(other_.received().size(), 1u);
  EXPECT_EQ(other_.received()[0].headers.count("authorization"), 0u);
}

TEST_F(HttpRedirects, MethodsChangeAsBrowsersDoAndOtherSchemesAreRefused) {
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

// With every transfer thread held by a hung call, a request queued behind it is given up at its
// queue limit instead of being sent late; the hung one still ends at its own limit.
TEST(HttpQueue, ARequestWaitingTooLongIsNeverSent) {
  LoopbackServer server([](const Received& r) {
    return r.target == "/hang" ? Reply{200, "{}", "", std::chrono::milliseconds(3000)} : Reply{};
  });
  runtime::ManualScheduler core;
  runtime::WorkerPool workers(core, 1);
  CurlHttpClient http(workers);
  std::vector<std::pair<std::string, HttpResult>> done;
  HttpRequest hung;
  hung.url = server.origin() + "/hang";
  hung.timeoutMs = 1000;
  http.send(hung, [&](HttpResult r) { done.emplace_back("hang", std::move(r)); });
  HttpRequest queued;
  queued.url = server.origin() + "/queued";
  queued.queueLimitMs = 200;
  http.send(queued, [&](HttpResult r) { done.emplace_back("queued", std::move(r)); });
  for (int i = 0; i < 200 && done.size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    core.runPosted();
  }
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].first, "hang");
  EXPECT_TRUE(done[0].second.timedOut);
  EXPECT_EQ(done[1].first, "queued");
  EXPECT_TRUE(done[1].second.timedOut);
  EXPECT_EQ(done[1].second.error, "The request waited too long to be sent.");
  for (const auto& r : server.received()) EXPECT_NE(r.target, "/queued");
}

}  // namespace
}  // namespace kavro::service
