#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/service/http.hpp"

namespace kavro::service::it {

// The stand-in service program, started on a free loopback port for one test and ended with it.
// Always runs with manual live stepping and a fixed seed, so a test decides when events happen.
class ServiceProcess {
 public:
  explicit ServiceProcess(std::vector<std::string> extraArgs = {});
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // Ends the process at once, as a crash would (open transfers see the connection drop).
  void kill();

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] const std::string& origin() const { return origin_; }
  [[nodiscard]] const std::string& widgetToken() const { return widgetToken_; }

  // One plain request to the service (admin calls, direct probes), on the calling thread.
  HttpResult request(std::string_view method, std::string_view path,
                     std::optional<Json> body = std::nullopt,
                     std::optional<std::string> bearer = std::nullopt) const;
  // An admin call whose answer must be a 2xx JSON body; throws otherwise.
  Json admin(std::string_view method, std::string_view path, Json body = Json::object()) const;

  // Paths of the API calls the service answered, oldest first ("POST /api/desktop/status").
  [[nodiscard]] std::vector<std::string> apiCalls() const;
  // Runs `count` live simulator steps now.
  Json step(int count = 1) const;

 private:
  pid_t pid_ = -1;
  std::string logFile_;
  std::uint16_t port_ = 0;
  std::string origin_;
  std::string widgetToken_;
};

}  // namespace kavro::service::it
