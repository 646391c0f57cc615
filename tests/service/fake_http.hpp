/*
 * An HTTP client without a network: it keeps each request for inspection and either answers at
 * once or, in deferred mode, holds the callback until a test completes it.
 */
#pragma once

#include <deque>
#include <functional>

#include "core/service/http.hpp"

namespace kavro::service::testing {

// Records requests; answers each one with the next scripted result (or a 200 `defaultBody`).
class FakeHttpClient final : public HttpClient {
 public:
  // The callback runs before send() returns. Deferred requests leave the scripted answers
  // untouched.
  void send(HttpRequest request, std::function<void(HttpResult)> done) override {
    requests.push_back(request);
    if (deferred) {
      pending.push_back(std::move(done));
      return;
    }
    HttpResult result;
    if (!answers.empty()) {
      result = answers.front();
      answers.pop_front();
    } else {
      result.transportOk = true;
      result.status = 200;
      result.body = defaultBody;
    }
    done(std::move(result));
  }

  void answer(long status, std::string body) {
    HttpResult r;
    r.transportOk = true;
    r.status = status;
    r.body = std::move(body);
    answers.push_back(std::move(r));
  }
  // Sets neither transportOk nor a status, so the result stands for a transfer that got no answer.
  void failTransport(std::string error, bool timedOut = false) {
    HttpResult r;
    r.error = std::move(error);
    r.timedOut = timedOut;
    answers.push_back(std::move(r));
  }

  // Deferred mode: requests wait in `pending` until the test completes them.
  bool deferred = false;
  std::deque<std::function<void(HttpResult)>> pending;
  void completeNext(long status, std::string body) { completeAt(0, status, std::move(body)); }
  void completeAt(std::size_t index, long status, std::string body) {
    HttpResult r;
    r.transportOk = true;
    r.status = status;
    r.body = std::move(body);
    // Taken out of the queue before it is called, because the callback may send again and add to
    // `pending`, which would invalidate a reference into it.
    auto done = std::move(pending.at(index));
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(index));
    done(std::move(r));
  }

  std::vector<HttpRequest> requests;
  std::deque<HttpResult> answers;
  std::string defaultBody = "{}";
};

}  // namespace kavro::service::testing
