#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace kavro::devservice {

// One request as the service logic sees it, free of the HTTP library's types so the logic can be
// exercised without sockets.
struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // path and query as sent, e.g. "/api/live/snapshot?token=abc"
  std::string host;
  std::string origin;
  std::string authorization;
  std::string contentType;
  std::string body;
  bool loopbackPeer = true;
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Held back this long before it is written (fault injection: slow service).
  std::chrono::milliseconds delay{0};
  // Closed without any answer (after the delay): a dropped connection.
  bool drop = false;
};

}  // namespace kavro::devservice
