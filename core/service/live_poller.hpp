#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/common/json.hpp"
#include "core/common/time.hpp"
#include "core/runtime/scheduler.hpp"
#include "core/service/http.hpp"

namespace kavro::service {

struct LiveInputStatus {
  bool running = false;
  std::string token;
  std::string connection = "offline";  // "offline" | "reconnecting" | "online"
  double lastSeq = 0;
  std::int64_t eventsReceived = 0;
  std::int64_t reconnects = 0;
  std::string lastEvent = "Live input is stopped.";
  // The kind and the name `lastEvent` was made of, so a view can say it in its own language.
  std::string lastEventKind;
  std::string lastEventWho;
  std::string error;
  // What the parser or the transfer said when `error` is a plain sentence instead; for the log
  // line's meta, never shown as it is.
  std::string errorDetail;
  // When the last event arrived (0: none yet this run), and when the running input stopped
  // getting answers (0 while it gets them): events of that time may never arrive.
  common::EpochMs lastEventAt = 0;
  common::EpochMs gapSince = 0;

  [[nodiscard]] Json toJson() const;
};

// A time in which live events may have been missed: polls failed from `from` to `to`, or a
// restarted app found more waiting than it delivers late (`missed` of them; -1 when unknown).
struct InputGap {
  common::EpochMs from = 0;
  common::EpochMs to = 0;
  std::int64_t missed = -1;
};

// Polls the service's live snapshot for one widget token and turns what is new into LiveEvents.
// One object for the whole run: its seen ids and counters survive stop and start.
class LiveSnapshotPoller {
 public:
  using StatusListener = std::function<void(const LiveInputStatus&)>;
  using EventListener = std::function<void(const Json& event)>;
  using GapListener = std::function<void(const InputGap& gap)>;

  static constexpr std::int64_t kLiveDelayMs = 900;
  static constexpr std::int64_t kIdleDelayMs = 2500;
  static constexpr std::int64_t kFailureBaseMs = 3000;
  static constexpr std::int64_t kFailureStepMs = 1000;
  static constexpr std::int64_t kFailureMaxMs = 15000;
  static constexpr std::int64_t kRequestLimitMs = 8000;
  // Shown when the answer is not JSON (a portal's or proxy's page, a cut answer).
  static constexpr const char* kUnreadableText =
      "The live service sent an answer that is not live data.";
  // A poller started again after the app was closed or killed delivers the activity items that
  // came in meanwhile and that its first snapshot still holds, up to this age and this many (the
  // newest), instead of taking them as its starting point.
  static constexpr std::int64_t kLateWindowMs = 120000;
  static constexpr std::size_t kLateLimit = 200;

  // What an event listener is handed the event from: the activity item behind it (none for the
  // newest alert, comment and join records) and whether it came in before this run's first look,
  // delivered late after a restart.
  struct Delivery {
    std::optional<double> activityId;
    bool late = false;
  };

  LiveSnapshotPoller(runtime::Scheduler& scheduler, HttpClient& http);

  std::function<void()> subscribe(StatusListener listener);
  std::function<void()> onEvent(EventListener listener);
  // Told once per gap, when it closes (the input answers again, or a restart skipped events).
  void setGapListener(GapListener listener) { gapListener_ = std::move(listener); }
  // `resumeAfter`: the newest activity item id the previous run of the app delivered for this
  // token (kept in the live session record). Used only while this run has no starting point of
  // its own yet: the first snapshot then delivers the items after it, within the late bounds, as
  // late events. Without it (a first start) the first snapshot is only the starting point.
  void start(std::string_view origin, std::string_view token,
             std::optional<double> resumeAfter = std::nullopt);
  void stop(bool notify = true);
  [[nodiscard]] const LiveInputStatus& snapshot() const { return status_; }
  // Valid while an event listener runs: where the event comes from.
  [[nodiscard]] const Delivery& delivery() const { return delivery_; }

  // Exposed for tests: runs the snapshot through the "what is new" rules and emits events.
  void process(const Json& snapshot);

 private:
  void schedulePoll(std::int64_t delayMs);
  void poll();
  void finishPoll(std::uint64_t serial, const HttpResult& result, bool timedOut);
  void transferEnded();
  bool processRecentActivity(const Json& snapshot);
  // The items of a first snapshot after `after`, within the late bounds, oldest first.
  // `skipped` gets how many items after `after` fall outside those bounds, and the time of the
  // oldest of them (0 when unreadable).
  std::vector<std::pair<double, const Json*>> lateItems(const Json& items, double after,
                                                        std::int64_t& skipped,
                                                        common::EpochMs& oldestSkipped) const;
  void closeGap(InputGap gap);
  void emitEvent(Json event, Delivery delivery);
  void update(const std::function<void(LiveInputStatus&)>& change);

  runtime::Scheduler& scheduler_;
  HttpClient& http_;
  runtime::Timer timer_;
  runtime::Timer abortTimer_;
  bool polling_ = false;
  std::uint64_t generation_ = 0;  // a poll whose generation is stale belongs to an old start
  std::uint64_t pollSerial_ = 0;  // the poll whose answer is awaited; others are ignored
  // The last request is still with the transfer layer (even when its poll already ended at the
  // time limit); the next one waits for it, so a hung service never piles up requests.
  bool transferOpen_ = false;
  bool pollWaiting_ = false;
  std::string baseUrl_;
  std::string token_;
  LiveInputStatus status_;
  int failures_ = 0;
  Json seenAlertId_ = 0;
  Json seenCommentId_ = 0;
  Json seenJoinId_ = 0;
  double seenActivityId_ = 0;
  std::optional<double> resumeAfter_;
  Delivery delivery_;
  std::uint64_t nextListenerId_ = 0;
  std::map<std::uint64_t, StatusListener> statusListeners_;
  std::map<std::uint64_t, EventListener> eventListeners_;
  GapListener gapListener_;
};

// The LiveEvents of one snapshot item, as the poller builds them (exposed for tests).
Json mapAlertEvent(const Json& alert, const Json& snapshot);
Json mapCommentEvent(const Json& comment, const Json& snapshot);
Json mapJoinEvent(const Json& join, const Json& snapshot);
// Null when the item's kind is not one of the accepted kinds.
Json mapActivityEvent(const Json& item, const Json& snapshot);

}  // namespace kavro::service
