#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/common/json.hpp"
#include "core/records/log_store.hpp"
#include "core/runtime/scheduler.hpp"
#include "core/service/service_client.hpp"
#include "core/service/service_host.hpp"

namespace kavro::service {

// The capture fields of the application state.
struct CaptureState {
  Json session;          // the CaptureSession shown, or null
  std::string username;  // the capture username field
  bool busy = false;
  std::string error;
  common::EpochMs lastAutoAttempt = 0;

  [[nodiscard]] std::string status() const;  // the session's status, "idle" without one
};

// The simulator fields the live test reads.
struct SimulatorFields {
  std::string username;
  std::string giftName;
  Json coins;  // the coins or likes field as typed
};

// Starts, stops and watches the service's TikTok capture; sends live tests and metric resets.
class CloudCapture {
 public:
  static constexpr std::int64_t kPollMs = 3000;
  static constexpr std::int64_t kAutoStartMs = 45000;

  CloudCapture(runtime::Scheduler& scheduler, ServiceHost& host, ServiceClient& client,
               records::LogStore& logs, std::function<void()> changed,
               std::function<void()> syncNow);
  ~CloudCapture();

  [[nodiscard]] const CaptureState& state() const { return state_; }
  [[nodiscard]] const std::string& username() const { return state_.username; }

  void setUsername(std::string username);
  void setCaptureError(std::string text);

  void startCloudCapture();
  void stopCloudCapture();
  void refreshCloudCapture();
  // One call per button at a time: a click while that button's call is out is ignored, so a
  // hung endpoint never collects a pile of commands (each would count once it is answered).
  void sendCloudLiveTest(std::string_view kind, const SimulatorFields& simulator);
  void resetLiveData(std::string_view metric = "supporters");
  // Whether the live test of `kind` ("gift", "likes", "follow", "reset") or the reset of `metric`
  // is waiting for the service.
  [[nodiscard]] bool liveTestOpen(std::string_view kind) const;
  [[nodiscard]] bool resetOpen(std::string_view metric) const;

  // The remote commands' variants (no busy flag, no logs of their own).
  void startForCommand(const std::string& username,
                       std::function<void(std::optional<std::string>)> done);
  void stopForCommand(std::function<void(std::optional<std::string>)> done);

  // Call when the origin, the widget token or the interface language changes: restarts the
  // status poll (a read at once, then every 3 s; reads started before are ignored).
  void restartStatusPoll();
  // Call when the sync document, the session or the capture username changes. True when the
  // capture username changed.
  bool followAccount();
  // Call when signed-in state, token, username, busy or status changes; also runs every 45 s.
  void restartAutoStart();
  void autoStartCheck();

 private:
  void pollOnce();
  void sendStatusRead();
  void notify();
  [[nodiscard]] std::string failureText(const ServiceError& error) const;
  // A refused or unreachable start or stop: capture error, log line, status message.
  void reportFailure(const ServiceError& error, const Json& meta);
  // The end of a user's start, stop or refresh.
  void endCall();

  runtime::Scheduler& scheduler_;
  ServiceHost& host_;
  ServiceClient& client_;
  records::LogStore& logs_;
  std::function<void()> changed_;
  std::function<void()> syncNow_;
  CaptureState state_;
  runtime::Timer pollTimer_;
  runtime::Timer autoTimer_;
  std::uint64_t pollGeneration_ = 0;
  // A status read is out: ticks send none until it is answered, so a slow service never gets a
  // pile of reads.
  bool statusReadOpen_ = false;
  std::set<std::string, std::less<>> liveTestsOpen_;
  std::set<std::string, std::less<>> resetsOpen_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kavro::service
