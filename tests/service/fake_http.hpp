#pragma once

#include <deque>
#include <functional>

#include "core/service/http.hpp"

namespace kavro::service::testing {

// Records requests; answers each one with the next scripted result (or a 200 "{}").
class FakeHttpClient final : public HttpClient {
 public:
  void send(HttpRequest request, std::function<void(HttpResult)> done) override {
    requests.push_back(request);
    HttpResult result;
    if (!answers.empty()) {
      result = answers.front();
      answers.pop_front();
    } else {
      result.transportOk = true;
      result.status = 200;
      result.body = "{}";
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
  void failTransport(std::string error, bool timedOut = false) {
    HttpResult r;
    r.error = std::move(error);
    r.timedOut = timedOut;
    answers.push_back(std::move(r));
  }

  std::vector<HttpRequest> requests;
  std::deque<HttpResult> answers;
};

}  // namespace kavro::service::testing
