#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/runtime/scheduler.hpp"

namespace kavro::service {

// What the creator reads when a call did not reach the service or got no answer; the transfer
// layer's own text (a libcurl sentence) goes to the log entry's meta as "detail".
inline constexpr std::string_view kUnreachableText = "The service could not be reached.";

// Who a request serves. Each has transfer places of its own, so the snapshot poll and the sync
// cycle never wait behind the user's actions, whatever hangs there.
enum class HttpLane { kUser, kLivePoll, kSync, kCapturePoll };

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  long timeoutMs = 0;     // 0: no limit of its own; else the whole transfer, redirects included
  long queueLimitMs = 0;  // 0: no limit; else given up unsent after waiting this long to start
  bool noStore = false;   // bypass any cache on the way
  // Follow up to kMaxRedirects redirects (same scheme or http to https only). The Authorization
  // header is dropped as soon as a redirect leaves the origin of `url`.
  bool followRedirects = false;
  // Set to true (from the core thread) to abort the transfer; it then ends as aborted.
  std::shared_ptr<std::atomic<bool>> abort;
  HttpLane lane = HttpLane::kUser;
};

struct HttpResult {
  bool transportOk = false;  // an HTTP answer arrived
  long status = 0;
  std::string body;
  std::string error;  // the transfer layer's own text when !transportOk
  bool timedOut = false;
  bool aborted = false;
};

// Sends requests off the core thread; `done` runs on the core thread.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual void send(HttpRequest request, std::function<void(HttpResult)> done) = 0;
};

// libcurl's multi interface on one transfer thread of its own: transfers run side by side, so a
// slow or hung endpoint never delays another. Results are posted back to the core thread.
class CurlHttpClient final : public HttpClient {
 public:
  // At most `userPlaces` of the user's requests run at once, and kLoopPlaces of each loop's;
  // later requests of a lane wait for a place of that lane, each for at most its queueLimitMs.
  explicit CurlHttpClient(runtime::Scheduler& core, std::size_t userPlaces = kUserPlaces);
  // Ends what is still open as shutdown() does; no `done` runs after this.
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  void send(HttpRequest request, std::function<void(HttpResult)> done) override;
  // Ends every open or waiting transfer as aborted and stops the transfer thread; later requests
  // end at once, unsent. Their `done` still runs on the core thread while the client exists.
  void shutdown();

  // Bodies beyond this size end the transfer with an error instead of exhausting memory.
  static constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;
  static constexpr int kMaxRedirects = 5;
  // A bound on open sockets, not a throttle. Each loop keeps one call out at a time (the sync
  // cycle may overlap a manual sync); the user's actions share the rest.
  static constexpr std::size_t kUserPlaces = 8;
  static constexpr std::size_t kLoopPlaces = 2;

 private:
  class Loop;
  std::unique_ptr<Loop> loop_;
};

// Performs one transfer on the calling thread, with the same limits and redirect rules (tests use
// it to send without a client).
HttpResult performCurl(const HttpRequest& request);

// Percent-encodes a query value: letters, digits and - _ . ! ~ * ' ( ) stay as they are.
std::string encodeQueryValue(std::string_view value);

}  // namespace kavro::service
