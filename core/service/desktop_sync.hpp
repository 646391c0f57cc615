#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/records/live_sessions.hpp"
#include "core/records/log_store.hpp"
#include "core/runtime/scheduler.hpp"
#include "core/service/service_client.hpp"
#include "core/service/service_host.hpp"

namespace kavro::service {

class CloudCapture;

// The signed-in loop: heartbeat, upload, sync fetch, remote commands, every 15 s.
class DesktopSync {
 public:
  static constexpr std::int64_t kIntervalMs = 15000;

  DesktopSync(runtime::Scheduler& scheduler, ServiceHost& host, ServiceClient& client,
              records::LogStore& logs, records::LiveSessionStore& sessions);
  ~DesktopSync();

  // The capture feature that the "startCapture"/"stopCapture" commands drive (may be null).
  void setCapture(CloudCapture* capture) { capture_ = capture; }

  // (Re)starts the loop when signed in (a cycle at once, then every 15 s); stops it and goes
  // "offline" when signed out. Call whenever the session, origin, runtime status or status
  // message changes.
  void restart();
  void stop();

  void runSyncCycle();
  void syncNow();
  // Sends the pending logs and sessions; `done` gets the failure text, or nothing on success or
  // when there was nothing to send.
  void uploadPending(std::function<void(std::optional<std::string>)> done);
  void applyDesktopCommand(const Json& command, std::function<void()> done);

  [[nodiscard]] bool cycleUnderWay() const { return inProgress_; }

 private:
  // Whether the origin and the session a call was made with are still the ones in use: a reply
  // to another server or an earlier sign-in is never applied.
  [[nodiscard]] bool stillCurrent(const std::string& origin, const ServerSession& session) const;
  void scheduleNext();
  void runCommands(std::shared_ptr<Json> commands, std::size_t index, std::function<void()> done);
  // Log lines of a command list are kept here while the list runs and written at its end.
  void writeCommandLog(std::string_view level, std::string message, Json meta);
  void flushCommandLogs();
  void commandFailed(const Json& command, const std::string& name, const std::string& text,
                     std::function<void()> done);
  void commandApplied(const Json& command, const std::string& name, std::function<void()> done);

  runtime::Scheduler& scheduler_;
  ServiceHost& host_;
  ServiceClient& client_;
  records::LogStore& logs_;
  records::LiveSessionStore& sessions_;
  CloudCapture* capture_ = nullptr;
  runtime::Timer timer_;
  bool inProgress_ = false;
  struct PendingLog {
    std::string level;
    std::string message;
    Json meta;
  };
  bool batchingLogs_ = false;
  std::vector<PendingLog> commandLogs_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kavro::service
