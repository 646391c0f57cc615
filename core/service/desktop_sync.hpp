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
  // The journal keeps 300 lines and sends the newest first, so its oldest pending lines are cut
  // when more come in between two uploads than it holds. A cycle therefore sends batch after
  // batch while full batches go out (at most this many), and once this many lines are pending an
  // upload starts at once (at most one every kPressureGapMs), not at the next cycle.
  static constexpr std::size_t kMaxUploadRounds = 8;
  static constexpr std::size_t kPressureLines = 150;
  static constexpr std::int64_t kPressureGapMs = 2000;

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
  // The same, batch after batch while full batches go out and records stay pending (at most
  // kMaxUploadRounds requests): what a cycle and "Sync now" send.
  void uploadAllPending(std::function<void(std::optional<std::string>)> done);
  // Told after log lines were written: while many lines are pending, the next upload starts now.
  void logsWritten();
  void applyDesktopCommand(const Json& command, std::function<void()> done);

  [[nodiscard]] bool cycleUnderWay() const { return inProgress_; }

 private:
  // Whether the origin and the session a call was made with are still the ones in use: a reply
  // to another server or an earlier sign-in is never applied.
  [[nodiscard]] bool stillCurrent(const std::string& origin, const ServerSession& session) const;
  void scheduleNext();
  void uploadRounds(std::size_t round, std::function<void(std::optional<std::string>)> done);
  void uploadUnderPressure();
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
  // Clears the error notice when a failed sync put it there.
  void clearNotice();

  bool inProgress_ = false;
  bool noticeShown_ = false;     // the error notice holds a sync failure
  bool pressureUpload_ = false;  // an upload started by many pending lines is under way
  bool pressureCheckPosted_ = false;
  common::EpochMs lastPressureUploadMs_ = 0;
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
