#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/common/json.hpp"

namespace kavro::devservice::testing {

struct ClientResponse {
  bool timedOut = false;
  std::string transportError;  // set when nothing usable came back
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  // The body as JSON; an empty object when it is not JSON.
  Json json() const;
  std::string header(const std::string& lowerName) const;
};

struct ClientRequest {
  std::string method = "GET";
  std::string target = "/";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string host;  // empty: 127.0.0.1:<port>
  std::chrono::milliseconds timeout{5000};
};

// One request on a fresh loopback connection.
ClientResponse sendRequest(std::uint16_t port, const ClientRequest& request);

}  // namespace kavro::devservice::testing
