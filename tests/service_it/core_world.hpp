#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/records/live_sessions.hpp"
#include "core/records/log_store.hpp"
#include "core/runtime/core_thread.hpp"
#include "core/service/cloud_capture.hpp"
#include "core/service/desktop_sync.hpp"
#include "core/service/device.hpp"
#include "core/service/live_poller.hpp"
#include "core/service/service_client.hpp"
#include "core/store/store.hpp"
#include "tests/service/fake_host.hpp"

namespace kavro::service::it {

// The service features of the core as the application wires them, on a real core thread with
// libcurl transfers on the HTTP client's own thread. Everything below is touched on the core thread
// only: use on() and waitUntil().
class CoreWorld {
 public:
  explicit CoreWorld(std::string origin, std::unique_ptr<store::KeyValueStore> storage =
                                             std::make_unique<store::MemoryStore>())
      : store_(std::move(storage)) {
    core_.start();
    on([&] {
      http_ = std::make_unique<CurlHttpClient>(core_.scheduler());
      auto device = [this] { return getDeviceId(*store_); };
      logs_ = std::make_unique<records::LogStore>(*store_, core_.scheduler(), device);
      sessions_ = std::make_unique<records::LiveSessionStore>(*store_, core_.scheduler(), device);
      host_ = std::make_unique<testing::FakeHost>();
      host_->origin = origin;
      host_->signedIn = false;
      client_ = std::make_unique<ServiceClient>(*http_, *store_);
      sync_ =
          std::make_unique<DesktopSync>(core_.scheduler(), *host_, *client_, *logs_, *sessions_);
      capture_ = std::make_unique<CloudCapture>(
          core_.scheduler(), *host_, *client_, *logs_, [] {}, [] {});
      sync_->setCapture(capture_.get());
      poller_ = std::make_unique<LiveSnapshotPoller>(core_.scheduler(), *http_);
      poller_->onEvent([this](const Json& event) { events_.push_back(event); });
      return 0;
    });
  }

  ~CoreWorld() {
    // Transfers first (they post their completions to the core), then the features.
    http_->shutdown();
    on([&] {
      poller_.reset();
      sync_.reset();
      capture_.reset();
      client_.reset();
      return 0;
    });
    core_.stop();
  }

  template <class Fn>
  auto on(Fn fn) -> decltype(fn()) {
    return core_.invoke(std::move(fn));
  }

  // Checks `done` on the core thread until it holds or the time is up.
  bool waitUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (on([&] { return done(); })) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return on([&] { return done(); });
  }

  // Signs in with the service and makes the session current, as the sign-in action does.
  ServiceResult<ServerSession> signIn(const std::string& email, const std::string& password) {
    std::promise<ServiceResult<ServerSession>> reply;
    on([&] {
      client_->signIn(host_->origin, email, password,
                      [&](ServiceResult<ServerSession> r) { reply.set_value(std::move(r)); });
      return 0;
    });
    ServiceResult<ServerSession> result = reply.get_future().get();
    if (result.ok()) {
      on([&] {
        host_->sessionValue = *result.value;
        host_->signedIn = true;
        return 0;
      });
    }
    return result;
  }

  // One loop cycle, waited for to its end.
  bool runCycle() {
    on([&] {
      sync_->runSyncCycle();
      return 0;
    });
    return waitUntil([&] { return !sync_->cycleUnderWay(); });
  }

  // The stored log lines of one area, oldest first.
  std::vector<Json> logsOf(std::string_view area) {
    return on([&] {
      std::vector<Json> out;
      Json all = logs_->readLogs();
      for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (it->value("area", "") == area) out.push_back(*it);
      }
      return out;
    });
  }

  runtime::CoreThread& core() { return core_; }
  store::KeyValueStore& store() { return *store_; }
  CurlHttpClient& http() { return *http_; }
  records::LogStore& logs() { return *logs_; }
  records::LiveSessionStore& sessions() { return *sessions_; }
  testing::FakeHost& host() { return *host_; }
  ServiceClient& client() { return *client_; }
  DesktopSync& sync() { return *sync_; }
  CloudCapture& capture() { return *capture_; }
  LiveSnapshotPoller& poller() { return *poller_; }
  std::vector<Json>& events() { return events_; }

 private:
  runtime::CoreThread core_;
  std::unique_ptr<store::KeyValueStore> store_;
  std::unique_ptr<CurlHttpClient> http_;
  std::unique_ptr<records::LogStore> logs_;
  std::unique_ptr<records::LiveSessionStore> sessions_;
  std::unique_ptr<testing::FakeHost> host_;
  std::unique_ptr<ServiceClient> client_;
  std::unique_ptr<DesktopSync> sync_;
  std::unique_ptr<CloudCapture> capture_;
  std::unique_ptr<LiveSnapshotPoller> poller_;
  std::vector<Json> events_;
};

}  // namespace kavro::service::it
