#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/common/json.hpp"
#include "core/common/time.hpp"
#include "tools/devservice/http_types.hpp"
#include "tools/devservice/live_simulator.hpp"
#include "tools/devservice/options.hpp"

namespace kavro::devservice {

// The stand-in KAVRO service: every API call the desktop runtime makes, plus the loopback-only
// admin calls under /__admin/ that tests and demos use to steer it. All state is in memory. Not
// thread-safe: the HTTP server calls it from its one I/O thread.
class Service {
 public:
  using Clock = std::function<common::EpochMs()>;

  explicit Service(ServiceOptions options, Clock clock = common::systemNowMs);

  // The port actually bound: requests must name it in Host, and the release manifest's installer
  // address is built from it.
  void setPort(std::uint16_t port);

  HttpResponse handle(const HttpRequest& request);

  // One step of the live simulator; the server calls it on its interval timer.
  void liveTick();

  const std::string& widgetToken() const { return widgetToken_; }
  const ServiceOptions& options() const { return options_; }
  std::string origin() const;

 private:
  struct Context {
    const HttpRequest& request;
    std::string path;
    std::map<std::string, std::string> query;
    common::EpochMs now;
  };
  using Handler = HttpResponse (Service::*)(Context&);

  struct SignInSession {
    common::EpochMs createdAt = 0;
    common::EpochMs expiresAt = 0;
    bool revoked = false;
  };

  struct QueuedCommand {
    std::string id;
    std::string deviceId;
    std::string command;
    Json payload;
    std::string state;  // "queued", "delivered", "applied", "failed"
    common::EpochMs queuedAt = 0;
    common::EpochMs deliveredAt = 0;
    common::EpochMs ackedAt = 0;
    std::string result;
  };

  struct Fault {
    std::int64_t id = 0;
    std::string method;  // empty: any method
    std::string path;
    std::optional<int> status;
    std::string body;
    std::string contentType;
    bool replaces = false;  // false: only delays the normal answer
    bool drop = false;      // the connection is closed without an answer
    std::int64_t delayMs = 0;
    std::optional<std::int64_t> remaining;  // absent: until cleared
  };

  // Records the service received, keyed by their `id`; a record sent again replaces the earlier
  // copy (live sessions are re-sent whenever they change). The oldest fall off past the cap.
  class RecordStore {
   public:
    explicit RecordStore(std::size_t cap) : cap_(cap) {}
    void put(const std::string& id, Json record);
    Json list() const;  // oldest first
    std::size_t size() const { return order_.size(); }
    void clear();

   private:
    std::size_t cap_;
    std::list<std::pair<std::string, Json>> order_;
    std::unordered_map<std::string, std::list<std::pair<std::string, Json>>::iterator> index_;
  };

  void resetState();
  HttpResponse dispatch(Context& ctx);
  std::optional<HttpResponse> checkHost(const HttpRequest& request) const;
  std::optional<HttpResponse> applyFault(Context& ctx, std::chrono::milliseconds& delay);

  // Shared request checks. Each returns the refusal to send, or nothing when the check passes.
  std::optional<HttpResponse> requireSession(Context& ctx, const SignInSession** session);
  std::optional<HttpResponse> readJsonObject(Context& ctx, Json& out, bool strictContentType);
  std::optional<HttpResponse> checkWidgetToken(const std::string& token, const Json& extra) const;

  Json userRecord() const;
  Json runtimeRecord() const;
  Json setupRecord() const;
  Json syncDocument(const SignInSession& session, common::EpochMs now) const;
  Json commandView(const QueuedCommand& command) const;
  std::optional<Json> currentRelease() const;
  void acknowledgeCommands(const std::string& deviceId, const Json& logs, common::EpochMs now);
  void rememberSession(const std::string& token, SignInSession session);

  // The API, one handler per row of the endpoint table.
  HttpResponse signIn(Context& ctx);
  HttpResponse desktopSync(Context& ctx);
  HttpResponse desktopCommands(Context& ctx);
  HttpResponse desktopStatus(Context& ctx);
  HttpResponse desktopLogs(Context& ctx);
  HttpResponse captureStatus(Context& ctx);
  HttpResponse captureStart(Context& ctx);
  HttpResponse captureStop(Context& ctx);
  HttpResponse actionsControl(Context& ctx);
  HttpResponse featureConfig(Context& ctx);
  HttpResponse latestRelease(Context& ctx);
  HttpResponse liveSnapshot(Context& ctx);
  HttpResponse index(Context& ctx);

  // Admin (admin_routes.cpp).
  HttpResponse adminState(Context& ctx);
  HttpResponse adminReset(Context& ctx);
  HttpResponse adminQueueCommand(Context& ctx);
  HttpResponse adminListCommands(Context& ctx);
  HttpResponse adminPublishRelease(Context& ctx);
  HttpResponse adminWithdrawRelease(Context& ctx);
  HttpResponse adminSetCapture(Context& ctx);
  HttpResponse adminLiveStep(Context& ctx);
  HttpResponse adminAddFault(Context& ctx);
  HttpResponse adminListFaults(Context& ctx);
  HttpResponse adminClearFaults(Context& ctx);
  HttpResponse adminReceived(Context& ctx);
  HttpResponse adminReceivedSummary(Context& ctx);
  HttpResponse adminRevokeSessions(Context& ctx);
  HttpResponse adminExpireSessions(Context& ctx);
  // Readiness records and the admin calls that clear them (readiness_records.cpp).
  void decorateReadiness(Json& doc) const;
  HttpResponse adminClearRecords(Context& ctx);
  HttpResponse adminRestoreRecords(Context& ctx);
  HttpResponse adminWidgetRecords(Context& ctx);  // widget_records.cpp

  ServiceOptions options_;
  Clock clock_;
  std::uint16_t port_ = 0;
  std::string widgetToken_;
  std::string accountId_ = "creator-demo";
  std::map<std::string, std::map<std::string, Handler>> routes_;  // path → method → handler

  std::unordered_map<std::string, SignInSession> sessions_;
  Json actions_;
  Json accountSettings_;
  std::map<std::string, Json> featureValues_;
  std::map<std::string, Json> heartbeats_;  // deviceId → last heartbeat
  std::optional<Json> lastHeartbeat_;
  std::int64_t heartbeatCount_ = 0;
  RecordStore logs_{5000};
  RecordStore liveSessions_{500};
  std::vector<QueuedCommand> commands_;
  std::int64_t nextCommandId_ = 1;
  std::optional<Json> release_;    // published through the admin call
  bool releaseIsDefault_ = false;  // no admin release: answer the built-in current manifest
  common::EpochMs startedAt_ = 0;
  std::vector<Fault> faults_;
  std::int64_t nextFaultId_ = 1;
  std::deque<Json> featureConfigLog_;
  std::deque<Json> controlLog_;
  std::set<std::string> clearedRecords_;  // dotted paths left out of the sync document
  std::deque<Json> requestLog_;
  LiveSimulator live_;
  // The overlay settings and the widget token go out with every sync unless an admin call
  // withdrew them (a creator who has set nothing up yet).
  bool widgetRecordsSent_ = true;
};

}  // namespace kavro::devservice
