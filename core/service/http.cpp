#include "core/service/http.hpp"

#include <curl/curl.h>

#include <mutex>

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

HttpResult performCurl(const HttpRequest& request) {
  initCurlOnce();
  HttpResult result;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    result.error = "Failed to start the HTTP transfer.";
    return result;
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
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
  if (request.timeoutMs > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.timeoutMs);

  CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_OK) {
    result.transportOk = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    result.body = std::move(transfer.body);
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
  return result;
}

CurlHttpClient::CurlHttpClient(runtime::WorkerPool& workers) : workers_(workers) {
  initCurlOnce();
}

void CurlHttpClient::send(HttpRequest request, std::function<void(HttpResult)> done) {
  workers_.submit([request = std::move(request)] { return performCurl(request); },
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
