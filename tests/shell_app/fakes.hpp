#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/common/json.hpp"
#include "core/runtime/native_bridge.hpp"
#include "core/server/control.hpp"
#include "core/service/http.hpp"

namespace kavro::shell::app::testing {

// Keeps everything the application sends, in order.
class FakeSender final : public server::ControlSender {
 public:
  struct Sent {
    server::ClientId client;
    Json message;
  };
  void send(server::ClientId client, const Json& message) override {
    sent.push_back({client, message});
  }
  void broadcast(const Json& message) override { sent.push_back({0, message}); }
  void publishOverlay(const Json& overlayMessage) override { overlays.push_back(overlayMessage); }
  // With `windowOnly`, only the clients in `windowClients` hold the native bridge.
  [[nodiscard]] bool holdsBridge(server::ClientId client) const override {
    return !windowOnly || windowClients.contains(client);
  }

  // The messages of one type sent to a client, in order.
  std::vector<Json> of(std::string_view type, server::ClientId client = 1) const {
    std::vector<Json> out;
    for (const Sent& s : sent) {
      if (s.client == client && s.message.value("type", "") == type) out.push_back(s.message);
    }
    return out;
  }
  // The type of every message sent to a client, in order.
  std::vector<std::string> types(server::ClientId client = 1) const {
    std::vector<std::string> out;
    for (const Sent& s : sent) {
      if (s.client == client) out.push_back(s.message.value("type", ""));
    }
    return out;
  }
  Json lastView(server::ClientId client = 1) const {
    auto views = of("view", client);
    return views.empty() ? Json() : views.back();
  }

  std::vector<Sent> sent;
  std::vector<Json> overlays;
  bool windowOnly = false;
  std::set<server::ClientId> windowClients;
};

// Records every command; answers each with `answer` (at once, as the host's marshalling would on
// the core thread).
class FakeBridge final : public runtime::NativeBridge {
 public:
  void invoke(std::string_view command, Json args,
              std::function<void(runtime::NativeReply)> reply) override {
    calls.emplace_back(std::string(command), args);
    reply(answer(std::string(command)));
  }
  std::function<runtime::NativeReply(const std::string&)> answer = [](const std::string&) {
    return runtime::NativeReply{true, nullptr, {}};
  };
  std::vector<std::pair<std::string, Json>> calls;
};

// Answers each request by its path (origin and query left out), at once; unknown paths get 200
// with {"ok":true}, as a service that accepts everything would.
class RoutedHttp final : public service::HttpClient {
 public:
  struct Reply {
    Reply() = default;
    Reply(long status, std::string body, std::string transportError = {})
        : status(status), body(std::move(body)), transportError(std::move(transportError)) {}
    long status = 200;
    std::string body = R"({"ok":true})";
    std::string transportError;  // non-empty: the request never got an answer
  };

  void send(service::HttpRequest request, std::function<void(service::HttpResult)> done) override {
    std::string path = pathOf(request.url);
    requests.push_back(std::move(request));
    auto found = routes.find(path);
    Reply reply = found == routes.end() ? Reply{} : found->second;
    service::HttpResult result;
    if (reply.transportError.empty()) {
      result.transportOk = true;
      result.status = reply.status;
      result.body = reply.body;
    } else {
      result.error = reply.transportError;
    }
    done(std::move(result));
  }

  static std::string pathOf(const std::string& url) {
    std::size_t scheme = url.find("://");
    std::size_t start = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (start == std::string::npos) return "/";
    return url.substr(start, url.find('?', start) - start);
  }
  // The requests sent to a path, in order.
  std::vector<service::HttpRequest> to(const std::string& path) const {
    std::vector<service::HttpRequest> out;
    for (const auto& request : requests) {
      if (pathOf(request.url) == path) out.push_back(request);
    }
    return out;
  }

  std::map<std::string, Reply> routes;
  std::vector<service::HttpRequest> requests;
};

}  // namespace kavro::shell::app::testing
