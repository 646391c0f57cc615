/*
 * Keeps the journal list in memory and brings it to the store in batches. A change takes the list
 * out, edits it, holds it again and calls flushSoon, which posts one flush for however many
 * changes come before it runs. Error reports go through writeLog like other lines. Uploads are
 * tracked by the `uploadedAt` stamp, which markLogsUploaded sets and the pending queries look for.
 */
#include "core/records/log_store.hpp"

#include <unordered_set>

#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/common/uuid.hpp"
#include "core/store/keys.hpp"

namespace kavro::records {
namespace {

bool isPending(const Json& record) {
  // contains has to come before the lookup, because [] on a const Json must not be given a missing
  // key. A null stamp counts as none.
  return !record.is_object() || !record.contains("uploadedAt") || record["uploadedAt"].is_null();
}

}  // namespace

LogStore::LogStore(store::KeyValueStore& store, runtime::Scheduler& scheduler,
                   DeviceIdSource deviceId)
    : list_(store, store::keys::kLogs), scheduler_(scheduler), deviceId_(std::move(deviceId)) {}

LogStore::~LogStore() {
  try {
    flush();
  } catch (...) {
    // Nothing is left to keep the lines for; the store's write listener has said why.
  }
}

void LogStore::flush() {
  list_.save();
}

void LogStore::reload() {
  list_.reload();
}

void LogStore::flushSoon() {
  if (flushPosted_) return;
  flushPosted_ = true;
  // The weak pointer expires with this object, so a task still queued by then returns before it
  // touches a member.
  scheduler_.post([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    // Cleared before the write, so a line written while it runs, or after it failed, can post
    // another flush.
    flushPosted_ = false;
    try {
      flush();
    } catch (const store::StoreError&) {
      // Kept in memory and said by the store's write listener; the next line tries again.
    }
  });
}

Json LogStore::writeLog(std::string_view level, std::string_view area, std::string_view message,
                        std::optional<Json> meta) {
  Json record = Json::object();
  record["id"] = common::prefixedId("log");
  record["at"] = common::formatIsoUtc(scheduler_.nowMs());
  record["level"] = std::string(level);
  record["area"] = std::string(area);
  record["message"] = common::truncateUtf16(common::sanitizeUtf8(message), kLogMessageUnits);
  record["deviceId"] = deviceId_ ? deviceId_() : std::string();
  if (meta) record["meta"] = std::move(*meta);

  // take leaves the list empty until hold, so nothing between the two may read it. With 300
  // entries held, the new record goes first, 299 old ones follow and the oldest is dropped.
  Json list = list_.take();
  Json next = Json::array();
  next.push_back(record);
  for (auto& entry : list) {
    if (next.size() >= kLogCap) break;
    next.push_back(std::move(entry));
  }
  list_.hold(std::move(next));
  flushSoon();
  return record;
}

Json LogStore::readLogs() const {
  return list_.read();
}

Json LogStore::pendingLogs(std::size_t limit) const {
  Json pending = Json::array();
  for (const auto& record : list_.view()) {
    if (pending.size() >= limit) break;
    if (isPending(record)) pending.push_back(record);
  }
  return pending;
}

std::size_t LogStore::pendingCount(std::size_t limit) const {
  std::size_t count = 0;
  for (const auto& record : list_.view()) {
    if (count >= limit) break;
    if (isPending(record)) ++count;
  }
  return count;
}

void LogStore::markLogsUploaded(const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  // A set, so a record costs one lookup however many ids came. Ids whose record the cap has
  // already pushed out match nothing.
  std::unordered_set<std::string> wanted(ids.begin(), ids.end());
  std::string at = common::formatIsoUtc(scheduler_.nowMs());
  Json list = list_.take();
  for (auto& record : list) {
    if (!record.is_object()) continue;
    auto id = record.find("id");
    if (id != record.end() && id->is_string() && wanted.count(id->get<std::string>())) {
      record["uploadedAt"] = at;
    }
  }
  list_.hold(std::move(list));
  flushSoon();
}

Json LogStore::reportWindowError(std::string_view message, const Json& filename, const Json& line,
                                 const Json& column) {
  Json meta = Json::object();
  meta["filename"] = filename;
  meta["line"] = line;
  meta["column"] = column;
  return writeLog("error", "desktop", message.empty() ? "Desktop runtime error." : message,
                  std::move(meta));
}

Json LogStore::reportUnhandledFailure(std::string_view reason) {
  Json meta = Json::object();
  meta["reason"] = common::sanitizeUtf8(reason);
  return writeLog("error", "desktop", "Unhandled desktop promise rejection.", std::move(meta));
}

std::function<void()> installErrorHooks(runtime::Scheduler& scheduler, LogStore& logs) {
  // The journal is captured by reference, so the returned function has to run before the journal
  // goes away.
  scheduler.setFailureHandler([&logs](std::exception_ptr failure) {
    logs.reportUnhandledFailure(runtime::describeFailure(failure));
  });
  return [&scheduler] { scheduler.setFailureHandler(nullptr); };
}

}  // namespace kavro::records
