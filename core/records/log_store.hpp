#pragma once

#include <cstddef>
#include <functional>
#include <memory>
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

// The operational journal: LogRecords, newest first, in the store under the logs key. The list in
// memory is the source of truth (the key is read once); the lines written in one turn of the core
// thread reach the store together, in one write posted after them, so a burst of lines costs one
// store write and a kill loses at most the lines of the turn under way.
class LogStore {
 public:
  using DeviceIdSource = std::function<std::string()>;

  LogStore(store::KeyValueStore& store, runtime::Scheduler& scheduler, DeviceIdSource deviceId);
  // Stores what is not stored yet.
  ~LogStore();
  LogStore(const LogStore&) = delete;
  LogStore& operator=(const LogStore&) = delete;

  // Builds a record, puts it first, cuts the list to 300 and returns the record. The list's
  // listener hears of it at once; the store takes it at the end of the turn. A refusal there
  // keeps the list in memory and is said by the store's write listener; the next line's write
  // stores everything.
  Json writeLog(std::string_view level, std::string_view area, std::string_view message,
                std::optional<Json> meta = std::nullopt);
  // Stores the lines not stored yet now (one store write, or none), for anything that reads the
  // key itself. A refusal keeps them in memory and is thrown as store::StoreError.
  void flush();
  // Drops the list in memory, unsaved lines included, and reads the key again: for a writer
  // that replaced the key's value itself.
  void reload();

  // The list; absent, unparsable or non-array stored values read as the empty list.
  [[nodiscard]] Json readLogs() const;
  // The same list without a copy; valid until the next call on this store.
  [[nodiscard]] const Json& logs() const { return list_.view(); }
  // Called with the list after every write (a new record, uploads stamped).
  void setListener(std::function<void(const Json&)> listener) {
    list_.setListener(std::move(listener));
  }
  // The first `limit` records without `uploadedAt` (the newest pending ones).
  [[nodiscard]] Json pendingLogs(std::size_t limit = kPendingLogBatch) const;
  // How many records are pending, counted up to `limit` (without copying any).
  [[nodiscard]] std::size_t pendingCount(std::size_t limit = kLogCap) const;
  // Stamps `uploadedAt` on the records with these ids (records written meanwhile stay pending),
  // stored with the turn's other changes. An empty list writes nothing.
  void markLogsUploaded(const std::vector<std::string>& ids);

  // The two error hooks: a script error reported by a view, and a failure nobody waited for.
  Json reportWindowError(std::string_view message, const Json& filename, const Json& line,
                         const Json& column);
  Json reportUnhandledFailure(std::string_view reason);

 private:
  // Posts the turn's store write, once per turn.
  void flushSoon();

  StoredList list_;
  runtime::Scheduler& scheduler_;
  DeviceIdSource deviceId_;
  bool flushPosted_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Routes every exception that escapes a core task to reportUnhandledFailure. Returns a function
// that removes the hook.
std::function<void()> installErrorHooks(runtime::Scheduler& scheduler, LogStore& logs);

}  // namespace kavro::records
