#include "core/service/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/common/text.hpp"

namespace kavro::service {
namespace {

using Clock = std::chrono::steady_clock;

// While transfers are open, the transfer loop looks at least this often at the abort flags and
// the queue limits (both change without waking it).
constexpr int kCheckIntervalMs = 50;
// With nothing open it sleeps until a request or the shutdown wakes it.
constexpr int kIdleWaitMs = 60000;

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> originOf(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return std::nullopt;
  std::optional<Origin> out;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      out = Origin{common::toLower(scheme), common::toLower(host), port};
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(parsed);
  return out;
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool namedHeader(const std::pair<std::string, std::string>& header, std::string_view name) {
  return common::toLower(header.first) == name;
}

HttpResult failed(std::string text) {
  HttpResult result;
  result.error = std::move(text);
  return result;
}

HttpResult cancelledUnsent() {
  HttpResult result;
  result.aborted = true;
  result.error = "The request was cancelled before it was sent.";
  return result;
}

HttpResult waitedTooLong() {
  // Sending it now would answer a question nobody waits for any more.
  HttpResult result;
  result.timedOut = true;
  result.error = "The request waited too long to be sent.";
  return result;
}

struct Body {
  std::string data;
  bool tooLarge = false;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  std::size_t bytes = size * count;
  if (body->data.size() + bytes > CurlHttpClient::kMaxBodyBytes) {
    body->tooLarge = true;
    return 0;  // ends the transfer
  }
  body->data.append(data, bytes);
  return bytes;
}

// One request through its redirects: makes each hop's handle and decides what the next hop may
// carry. It stays at one address: libcurl points into it while a hop runs.
class Exchange {
 public:
  explicit Exchange(HttpRequest request)
      : request_(std::move(request)),
        limitMs_(request_.timeoutMs),
        home_(originOf(request_.url)),
        deadline_(Clock::now() + std::chrono::milliseconds(std::max<long>(0, limitMs_))) {}
  ~Exchange() { endHop(); }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  [[nodiscard]] bool abortRequested() const { return request_.abort && request_.abort->load(); }

  // The next hop's handle; null when the exchange ended instead, with its result set.
  CURL* startHop();
  // The running hop ended with `code`: true when the exchange is over, else a hop follows.
  bool hopEnded(CURLcode code);
  void end(HttpResult result) {
    endHop();
    result_ = std::move(result);
  }
  HttpResult takeResult() { return std::move(result_); }

 private:
  void endHop() {
    if (easy_ != nullptr) curl_easy_cleanup(easy_);
    curl_slist_free_all(headers_);
    easy_ = nullptr;
    headers_ = nullptr;
  }

  HttpRequest request_;
  long limitMs_;
  std::optional<Origin> home_;
  Clock::time_point deadline_;  // the whole limit, redirects included
  int redirects_ = 0;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  Body body_;
  char errorBuffer_[CURL_ERROR_SIZE] = {0};
  HttpResult result_;
};

CURL* Exchange::startHop() {
  long left = 0;
  if (limitMs_ > 0) {
    left = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count());
    if (left <= 0) {
      HttpResult result;
      result.timedOut = true;
      result.error = "The request timed out after " + std::to_string(limitMs_) + " milliseconds.";
      end(std::move(result));
      return nullptr;
    }
  }
  easy_ = curl_easy_init();
  if (easy_ == nullptr) {
    end(failed("Failed to start the HTTP transfer."));
    return nullptr;
  }
  body_ = Body{};
  errorBuffer_[0] = '\0';
  for (const auto& [name, value] : request_.headers) {
    headers_ = curl_slist_append(headers_, (name + ": " + value).c_str());
  }
  if (request_.noStore) {
    headers_ = curl_slist_append(headers_, "Cache-Control: no-store");
    headers_ = curl_slist_append(headers_, "Pragma: no-cache");
  }
  // Don't let libcurl wait for a 100-continue answer on POST bodies.
  headers_ = curl_slist_append(headers_, "Expect:");

  curl_easy_setopt(easy_, CURLOPT_URL, request_.url.c_str());
  curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request_.method.c_str());
  if (request_.body) {
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request_.body->data());
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request_.body->size()));
  } else if (request_.method == "GET") {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &body_);
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed hop by hop here, which decides what each hop may carry.
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
  // libcurl resends a request on its own when a reused connection closes before any answer
  // arrives; the service would then apply a command twice. Every request gets a connection of its
  // own, closed after it, so a dropped answer stays the one failed call it is.
  curl_easy_setopt(easy_, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
  if (left > 0) curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, left);
  return easy_;
}

bool Exchange::hopEnded(CURLcode code) {
  HttpResult hop;
  std::string redirectUrl;
  if (code == CURLE_OK) {
    hop.transportOk = true;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &hop.status);
    hop.body = std::move(body_.data);
    char* location = nullptr;
    if (curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
        location != nullptr) {
      redirectUrl = location;
    }
  } else {
    hop.timedOut = code == CURLE_OPERATION_TIMEDOUT;
    if (body_.tooLarge) {
      hop.error = "The response was too large.";
    } else {
      hop.error = errorBuffer_[0] != '\0' ? errorBuffer_ : curl_easy_strerror(code);
    }
  }
  endHop();
  if (!request_.followRedirects || !hop.transportOk || !isRedirect(hop.status) ||
      redirectUrl.empty()) {
    result_ = std::move(hop);
    return true;
  }
  if (redirects_ >= CurlHttpClient::kMaxRedirects) {
    result_ =
        failed("Stopped after " + std::to_string(CurlHttpClient::kMaxRedirects) + " redirects.");
    return true;
  }
  std::optional<Origin> from = originOf(request_.url);
  std::optional<Origin> to = originOf(redirectUrl);
  if (!from || !to ||
      !(to->scheme == from->scheme || (from->scheme == "http" && to->scheme == "https"))) {
    result_ = failed("Refused a redirect to " + (to ? to->scheme : std::string("an unreadable")) +
                     " address.");
    return true;
  }
  // The token belongs to the service's own origin only.
  if (!home_ || !(*to == *home_)) {
    std::erase_if(request_.headers, [](const auto& h) { return namedHeader(h, "authorization"); });
  }
  long status = hop.status;
  if (status == 303 || ((status == 301 || status == 302) && request_.method == "POST")) {
    // As browsers do: the next hop reads the new address without the body.
    if (request_.method != "HEAD") request_.method = "GET";
    request_.body.reset();
    std::erase_if(request_.headers, [](const auto& h) { return namedHeader(h, "content-type"); });
  }
  request_.url = std::move(redirectUrl);
  ++redirects_;
  return false;
}

// Exchanges side by side on one libcurl multi handle, each with its own limits, so none waits
// for another. One thread drives it; wake() may be called from any thread.
class TransferSet {
 public:
  struct Ended {
    std::uint64_t id;
    HttpResult result;
  };

  TransferSet() {
    initCurlOnce();
    multi_ = curl_multi_init();
  }
  ~TransferSet() {
    for (const auto& [easy, open] : open_) curl_multi_remove_handle(multi_, easy);
    open_.clear();
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
  }
  TransferSet(const TransferSet&) = delete;
  TransferSet& operator=(const TransferSet&) = delete;

  [[nodiscard]] bool ready() const { return multi_ != nullptr; }
  [[nodiscard]] std::size_t open() const { return open_.size(); }
  [[nodiscard]] std::size_t open(HttpLane lane) const {
    return static_cast<std::size_t>(
        std::count_if(open_.begin(), open_.end(),
                      [lane](const auto& entry) { return entry.second.lane == lane; }));
  }

  // Starts the first hop; a request that cannot go out ends at once.
  void start(std::uint64_t id, HttpRequest request) {
    if (multi_ == nullptr) {
      ended_.push_back({id, failed("Failed to start the HTTP transfer.")});
      return;
    }
    HttpLane lane = request.lane;
    launch(id, lane, std::make_unique<Exchange>(std::move(request)));
  }

  // Waits up to `waitMs` for socket activity, libcurl's next timer or wake(), then moves every
  // open exchange on: finished hops, redirects, and aborts asked for meanwhile.
  void run(int waitMs) {
    curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
    int running = 0;
    curl_multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      CURLcode code = message->data.result;
      curl_multi_remove_handle(multi_, easy);
      auto node = open_.extract(easy);
      if (node.empty()) continue;
      Open open = std::move(node.mapped());
      if (open.exchange->hopEnded(code)) {
        ended_.push_back({open.id, open.exchange->takeResult()});
      } else {
        launch(open.id, open.lane, std::move(open.exchange));
      }
    }
    endWhere([](const Exchange& exchange) { return exchange.abortRequested(); });
  }

  void cancelAll() {
    endWhere([](const Exchange&) { return true; });
  }

  void wake() {
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
  }

  std::vector<Ended> takeEnded() { return std::exchange(ended_, {}); }

 private:
  struct Open {
    std::uint64_t id;
    HttpLane lane;
    std::unique_ptr<Exchange> exchange;
  };

  void launch(std::uint64_t id, HttpLane lane, std::unique_ptr<Exchange> exchange) {
    CURL* easy = exchange->startHop();
    if (easy != nullptr && curl_multi_add_handle(multi_, easy) != CURLM_OK) {
      exchange->end(failed("Failed to start the HTTP transfer."));
      easy = nullptr;
    }
    if (easy == nullptr) {
      ended_.push_back({id, exchange->takeResult()});
      return;
    }
    open_.emplace(easy, Open{id, lane, std::move(exchange)});
  }

  template <class Pred>
  void endWhere(Pred pred) {
    for (auto it = open_.begin(); it != open_.end();) {
      if (!pred(*it->second.exchange)) {
        ++it;
        continue;
      }
      curl_multi_remove_handle(multi_, it->first);
      HttpResult result;
      result.aborted = true;
      result.error = "The request was cancelled.";
      it->second.exchange->end(std::move(result));
      ended_.push_back({it->second.id, it->second.exchange->takeResult()});
      it = open_.erase(it);
    }
  }

  CURLM* multi_ = nullptr;
  std::map<CURL*, Open> open_;
  std::vector<Ended> ended_;
};

// The `done` callbacks, kept apart from the transfers: posted results find theirs here on the core
// thread, and find none once the client is gone.
struct Deliveries {
  std::mutex mutex;
  bool open = true;
  std::uint64_t lastId = 0;
  std::unordered_map<std::uint64_t, std::function<void(HttpResult)>> callbacks;

  void deliver(std::uint64_t id, HttpResult result) {
    std::function<void(HttpResult)> done;
    {
      std::lock_guard lock(mutex);
      if (!open) return;
      auto node = callbacks.extract(id);
      if (node.empty()) return;
      done = std::move(node.mapped());
    }
    if (done) done(std::move(result));
  }
};

}  // namespace

HttpResult performCurl(const HttpRequest& request) {
  if (request.abort && request.abort->load()) return cancelledUnsent();
  TransferSet transfers;
  transfers.start(0, request);
  while (transfers.open() > 0) transfers.run(kCheckIntervalMs);
  std::vector<TransferSet::Ended> ended = transfers.takeEnded();
  if (ended.empty()) return failed("Failed to start the HTTP transfer.");
  return std::move(ended.front().result);
}

class CurlHttpClient::Loop {
 public:
  Loop(runtime::Scheduler& core, std::size_t userPlaces)
      : core_(core),
        userPlaces_(std::max<std::size_t>(1, userPlaces)),
        deliveries_(std::make_shared<Deliveries>()) {
    if (transfers_.ready()) thread_ = std::thread([this] { run(); });
  }

  ~Loop() {
    shutdown();
    // Destroyed outside the lock: what a callback holds may run code as it goes.
    std::unordered_map<std::uint64_t, std::function<void(HttpResult)>> dropped;
    {
      std::lock_guard lock(deliveries_->mutex);
      deliveries_->open = false;
      dropped.swap(deliveries_->callbacks);
    }
  }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  void send(HttpRequest request, std::function<void(HttpResult)> done) {
    std::uint64_t id = 0;
    {
      std::lock_guard lock(deliveries_->mutex);
      id = ++deliveries_->lastId;
      deliveries_->callbacks.emplace(id, std::move(done));
    }
    {
      std::lock_guard lock(mutex_);
      if (transfers_.ready() && !closing_) {
        incoming_.push_back(Waiting{id, std::move(request), Clock::now()});
        transfers_.wake();
        return;
      }
    }
    post(id, transfers_.ready() ? cancelledUnsent() : failed("Failed to start the HTTP transfer."));
  }

  void shutdown() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    transfers_.wake();
    if (thread_.joinable()) thread_.join();
  }

 private:
  struct Waiting {
    std::uint64_t id;
    HttpRequest request;
    Clock::time_point since;
  };

  void post(std::uint64_t id, HttpResult result) {
    core_.post([deliveries = deliveries_, id, result = std::move(result)]() mutable {
      deliveries->deliver(id, std::move(result));
    });
  }

  void postEnded() {
    for (auto& ended : transfers_.takeEnded()) post(ended.id, std::move(ended.result));
  }

  // The transfer thread: the only one that touches the transfers, apart from wake().
  void run() {
    std::deque<Waiting> waiting;
    for (;;) {
      bool closing = false;
      {
        std::lock_guard lock(mutex_);
        for (auto& item : incoming_) waiting.push_back(std::move(item));
        incoming_.clear();
        closing = closing_;
      }
      if (closing) {
        transfers_.cancelAll();
        postEnded();
        for (auto& item : waiting) post(item.id, cancelledUnsent());
        return;
      }
      admit(waiting);
      postEnded();
      bool idle = waiting.empty() && transfers_.open() == 0;
      transfers_.run(idle ? kIdleWaitMs : kCheckIntervalMs);
      postEnded();
    }
  }

  // Starts waiting requests in their order while their lane has places free; those cancelled or
  // past their queue limit end unsent.
  void admit(std::deque<Waiting>& waiting) {
    Clock::time_point now = Clock::now();
    for (auto it = waiting.begin(); it != waiting.end();) {
      if (it->request.abort && it->request.abort->load()) {
        post(it->id, cancelledUnsent());
      } else if (it->request.queueLimitMs > 0 &&
                 now - it->since > std::chrono::milliseconds(it->request.queueLimitMs)) {
        post(it->id, waitedTooLong());
      } else if (transfers_.open(it->request.lane) < placesOf(it->request.lane)) {
        try {
          transfers_.start(it->id, std::move(it->request));
        } catch (...) {
          post(it->id, failed(runtime::describeFailure(std::current_exception())));
        }
      } else {
        ++it;
        continue;
      }
      it = waiting.erase(it);
    }
  }

  [[nodiscard]] std::size_t placesOf(HttpLane lane) const {
    return lane == HttpLane::kUser ? userPlaces_ : CurlHttpClient::kLoopPlaces;
  }

  runtime::Scheduler& core_;
  std::size_t userPlaces_;
  std::shared_ptr<Deliveries> deliveries_;
  TransferSet transfers_;
  std::mutex mutex_;
  std::deque<Waiting> incoming_;
  bool closing_ = false;
  std::thread thread_;  // last: it starts once everything above exists
};

CurlHttpClient::CurlHttpClient(runtime::Scheduler& core, std::size_t userPlaces)
    : loop_(std::make_unique<Loop>(core, userPlaces)) {}

CurlHttpClient::~CurlHttpClient() = default;

void CurlHttpClient::send(HttpRequest request, std::function<void(HttpResult)> done) {
  loop_->send(std::move(request), std::move(done));
}

void CurlHttpClient::shutdown() {
  loop_->shutdown();
}

std::string encodeQueryValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

}  // namespace kavro::service
