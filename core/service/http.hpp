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

namespace kavro::runtime {
class WorkerPool;
}

namespace kavro::service {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  long timeoutMs = 0;     // 0: no limit of its own; else the whole transfer, redirects included
  long queueLimitMs = 0;  // 0: no limit; else given up unsent after waiting this long for a thread
  bool noStore = false;   // bypass any cache on the way
  // Follow up to kMaxRedirects redirects (same scheme or http to https only). The Authorization
  // header is dropped as soon as a redirect leaves the origin of `url`.
  bool followRedirects = false;
  // Set to true (from the core thread) to abort the transfer; it then ends as aborted.
  std::shared_ptr<std::atomic<bool>> abort;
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

// libcurl on the worker pool: one transfer per pool thread, results posted back to the core.
class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(runtime::WorkerPool& workers);
  void send(HttpRequest request, std::function<void(HttpResult)> done) override;

  // Bodies beyond this size end the transfer with an error instead of exhausting memory.
  static constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;
  static constexpr int kMaxRedirects = 5;

 private:
  runtime::WorkerPool& workers_;
};

// Performs one transfer on the calling thread (the pool threads and tests use it).
HttpResult performCurl(const HttpRequest& request);

// Percent-encodes a query value: letters, digits and - _ . ! ~ * ' ( ) stay as they are.
std::string encodeQueryValue(std::string_view value);

}  // namespace kavro::service
