#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/records/stored_list.hpp"
#include "core/runtime/scheduler.hpp"
#include "core/store/store.hpp"

namespace kavro::records {

inline constexpr std::size_t kLogCap = 300;
inline constexpr std::size_t kLogMessageUnits = 500;
inline constexpr std::size_t kPendingLogBatch = 50;

// The operational journal: LogRecords, newest first, in the store under the logs key.
class LogStore {
 public:
  using DeviceIdSource = std::function<std::string()>;

  LogStore(store::KeyValueStore& store, const runtime::Scheduler& clock, DeviceIdSource deviceId);

  // Builds a record, stores it first, cuts the list to 300 and returns the record. A refused
  // write reaches the caller as store::StoreError.
  Json writeLog(std::string_view level, std::string_view area, std::string_view message,
                std::optional<Json> meta = std::nullopt);

  // The stored list; absent, unparsable or non-array values read as the empty list.
  [[nodiscard]] Json readLogs() const;
  // The same list without a copy; valid until the next call on this store.
  [[nodiscard]] const Json& logs() const { return list_.view(); }
  // Called with the list after every write (a new record, uploads stamped).
  void setListener(std::function<void(const Json&)> listener) {
    list_.setListener(std::move(listener));
  }
  // The first `limit` records without `uploadedAt` (the newest pending ones).
  [[nodiscard]] Json pendingLogs(std::size_t limit = kPendingLogBatch) const;
  // Stamps `uploadedAt` on the records with these ids; re-reads the list first so records
  // written meanwhile stay pending. An empty list writes nothing.
  void markLogsUploaded(const std::vector<std::string>& ids);

  // The two error hooks: a script error reported by a view, and a failure nobody waited for.
  Json reportWindowError(std::string_view message, const Json& filename, const Json& line,
                         const Json& column);
  Json reportUnhandledFailure(std::string_view reason);

 private:
  StoredList list_;
  const runtime::Scheduler& clock_;
  DeviceIdSource deviceId_;
};

// Routes every exception that escapes a core task to reportUnhandledFailure. Returns a function
// that removes the hook.
std::function<void()> installErrorHooks(runtime::Scheduler& scheduler, LogStore& logs);

}  // namespace kavro::records
