#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/records/stored_list.hpp"
#include "core/runtime/scheduler.hpp"
#include "core/store/store.hpp"

namespace kavro::records {

inline constexpr std::size_t kSessionCap = 100;
inline constexpr std::size_t kActivityCap = 250;
inline constexpr std::size_t kPendingSessionBatch = 20;

// The archive of live sessions (LiveSessionRecords, newest first) and the active session key.
class LiveSessionStore {
 public:
  using DeviceIdSource = std::function<std::string()>;

  LiveSessionStore(store::KeyValueStore& store, const runtime::Scheduler& clock,
                   DeviceIdSource deviceId);

  // The active session of this token, continued; else a new one (ending another token's first).
  Json startLiveSession(std::string_view token);
  // Ends the active session and returns it; none when no session is active.
  std::optional<Json> endLiveSession();
  // Counts one event (and its queued jobs) in the active session; nothing when none is active.
  // `activityId`, the service's activity item behind the event, becomes the session's
  // `lastActivityId` (the newest one it delivered, stored with the count in one write, so a
  // restarted app takes up the live exactly there); `late` counts it in `lateEvents` too.
  void recordLiveEvent(int actions = 0, const Json* event = nullptr,
                       std::optional<double> activityId = std::nullopt, bool late = false);
  // Counts one error in the active session; nothing when none is active.
  void recordLiveError();
  // Notes in the active session a time in which events may have been missed (`inputGaps`, the
  // newest kInputGapCap kept); `missed` < 0 when the number is unknown.
  void recordInputGap(common::EpochMs from, common::EpochMs to, std::int64_t missed);
  static constexpr std::size_t kInputGapCap = 50;

  [[nodiscard]] Json listLiveSessions() const;
  // The same list without a copy; valid until the next call on this store.
  [[nodiscard]] const Json& sessions() const { return list_.view(); }
  // Drops the archive in memory and reads the key again: for a writer that replaced the key's
  // value itself.
  void reload() { list_.reload(); }
  // Called with the list after every write (an event counted, a session started or ended).
  void setListener(std::function<void(const Json&)> listener) {
    list_.setListener(std::move(listener));
  }
  [[nodiscard]] Json pendingLiveSessions(std::size_t limit = kPendingSessionBatch) const;
  // Stamps `uploadedAt` on the stored sessions that are still exactly as they were sent. A session
  // that changed while its upload was under way stays pending, so its new totals go up next time.
  void markLiveSessionsUploaded(const Json& sentSessions);
  [[nodiscard]] std::optional<Json> activeLiveSession() const;
  // Replaces the record with the same id in its place, or puts it first; cut to 100.
  void saveLiveSession(const Json& record);

 private:
  [[nodiscard]] std::string nowIso() const;
  // Folds the active session's own record (newer than its copy in the archive after a crash or a
  // kill) back into the archive.
  void restoreActiveRecord();
  // Changes the active session: its record alone is written, the archive is only held in memory.
  // Bounds the store work of an event to the size of that session, whatever the archive's size.
  void changeActive(const std::function<void(Json& record)>& change);

  store::KeyValueStore& store_;
  StoredList list_;
  const runtime::Scheduler& clock_;
  DeviceIdSource deviceId_;
};

// The newest activity item id a live session record delivered (`lastActivityId`), for a restarted
// poller to take up from; none when it holds no usable one.
std::optional<double> lastActivityIdOf(const Json& record);

// The service's session list is read up to this many records (ten times what the app keeps
// itself); the rest of a longer list is not read, so merging costs the same whatever it sends.
inline constexpr std::size_t kServiceSessionsRead = 1000;

// The union of local and service sessions by id (local wins), newest `startedAt` first; sessions
// whose start is not a valid time go last, in their merged order.
Json mergeLiveSessions(const Json& local, const Json& service);

// {supporters: [SupporterSummary…], gifts: [GiftSummary…]} of an activity list.
Json summarizeLiveActivity(const Json& activity);

}  // namespace kavro::records
