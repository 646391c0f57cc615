#include "core/service/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "core/common/text.hpp"
#include "core/runtime/worker_pool.hpp"

namespace kavro::service {
namespace {

struct Transfer {
  std::string body;
  bool tooLarge = false;
  const std::atomic<bool>* abort = nullptr;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t bytes = size * count;
  if (transfer->body.size() + bytes > CurlHttpClient::kMaxBodyBytes) {
    transfer->tooLarge = true;
    return 0;  // ends the transfer
  }
  transfer->body.append(data, bytes);
  return bytes;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  return (transfer->abort != nullptr && transfer->abort->load()) ? 1 : 0;
}

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

namespace {

struct Hop {
  HttpResult result;
  std::string redirectUrl;  // where a 3xx answer points, resolved against the hop's URL
};

// One request without following redirects; `timeoutMs` is what is left of the whole limit.
Hop performOnce(const HttpRequest& request, long timeoutMs) {
  Hop hop;
  HttpResult& result = hop.result;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    result.error = "Failed to start the HTTP transfer.";
    return hop;
  }
  Transfer transfer;
  transfer.abort = request.abort.get();
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  }
  if (request.noStore) {
    headers = curl_slist_append(headers, "Cache-Control: no-store");
    headers = curl_slist_append(headers, "Pragma: no-cache");
  }
  // Don't let libcurl wait for a 100-continue answer on POST bodies.
  headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body->size()));
  } else if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed by performCurl itself, which decides what each hop may carry.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
  if (timeoutMs > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);

  CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_OK) {
    result.transportOk = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    result.body = std::move(transfer.body);
    char* location = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
        location != nullptr) {
      hop.redirectUrl = location;
    }
  } else {
    result.timedOut = code == CURLE_OPERATION_TIMEDOUT;
    result.aborted = code == CURLE_ABORTED_BY_CALLBACK;
    if (transfer.tooLarge) {
      result.error = "The response was too large.";
    } else {
      result.error = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code);
    }
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return hop;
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

HttpResult refused(std::string text) {
  HttpResult result;
  result.error = std::move(text);
  return result;
}

}  // namespace

HttpResult performCurl(const HttpRequest& original) {
  initCurlOnce();
  if (original.abort && original.abort->load()) {
    HttpResult result;
    result.aborted = true;
    result.error = "The request was cancelled before it was sent.";
    return result;
  }
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(std::max<long>(0, original.timeoutMs));
  std::optional<Origin> home = originOf(original.url);
  HttpRequest request = original;
  for (int redirects = 0;; ++redirects) {
    long left = 0;
    if (original.timeoutMs > 0) {
      left = static_cast<long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (left <= 0) {
        HttpResult result;
        result.timedOut = true;
        result.error =
            "The request timed out after " + std::to_string(original.timeoutMs) + " milliseconds.";
        return result;
      }
    }
    Hop hop = performOnce(request, left);
    if (!request.followRedirects || !hop.result.transportOk || !isRedirect(hop.result.status) ||
        hop.redirectUrl.empty()) {
      return std::move(hop.result);
    }
    if (redirects >= CurlHttpClient::kMaxRedirects) {
      return refused("Stopped after " + std::to_string(CurlHttpClient::kMaxRedirects) +
                     " redirects.");
    }
    std::optional<Origin> from = originOf(request.url);
    std::optional<Origin> to = originOf(hop.redirectUrl);
    if (!from || !to ||
        !(to->scheme == from->scheme || (from->scheme == "http" && to->scheme == "https"))) {
      return refused("Refused a redirect to " + (to ? to->scheme : std::string("an unreadable")) +
                     " address.");
    }
    // The token belongs to the service's own origin only.
    if (!home || !(*to == *home)) {
      std::erase_if(request.headers, [](const auto& h) { return namedHeader(h, "authorization"); });
    }
    long status = hop.result.status;
    if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
      // As browsers do: the next hop reads the new address without the body.
      if (request.method != "HEAD") request.method = "GET";
      request.body.reset();
      std::erase_if(request.headers, [](const auto& h) { return namedHeader(h, "content-type"); });
    }
    request.url = hop.redirectUrl;
  }
}

CurlHttpClient::CurlHttpClient(runtime::WorkerPool& workers) : workers_(workers) {
  initCurlOnce();
}

void CurlHttpClient::send(HttpRequest request, std::function<void(HttpResult)> done) {
  auto queued = std::chrono::steady_clock::now();
  workers_.submit(
      [request = std::move(request), queued] {
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - queued)
                          .count();
        if (request.queueLimitMs > 0 && waited > request.queueLimitMs) {
          // Sending it now would answer a question nobody waits for any more.
          HttpResult late;
          late.timedOut = true;
          late.error = "The request waited too long to be sent.";
          return late;
        }
        return performCurl(request);
      },
      [done = std::move(done)](runtime::Outcome<HttpResult> outcome) {
        if (outcome.value) {
          done(std::move(*outcome.value));
        } else {
          HttpResult failed;
          failed.error = runtime::describeFailure(outcome.error);
          done(std::move(failed));
        }
      });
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
