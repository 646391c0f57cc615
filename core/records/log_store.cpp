#include "core/records/log_store.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/common/uuid.hpp"
#include "core/store/keys.hpp"

namespace kavro::records {
namespace {

Json parseList(const std::string& raw) {
  Json parsed = Json::parse(raw, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return Json::array();
  return parsed;
}

bool isPending(const Json& record) {
  return !record.is_object() || !record.contains("uploadedAt") || record["uploadedAt"].is_null();
}

}  // namespace

LogStore::LogStore(store::KeyValueStore& store, const runtime::Scheduler& clock,
                   DeviceIdSource deviceId)
    : store_(store), clock_(clock), deviceId_(std::move(deviceId)) {}

Json LogStore::writeLog(std::string_view level, std::string_view area, std::string_view message,
                        std::optional<Json> meta) {
  Json record = Json::object();
  record["id"] = common::prefixedId("log");
  record["at"] = common::formatIsoUtc(clock_.nowMs());
  record["level"] = std::string(level);
  record["area"] = std::string(area);
  record["message"] = common::truncateUtf16(common::sanitizeUtf8(message), kLogMessageUnits);
  record["deviceId"] = deviceId_ ? deviceId_() : std::string();
  if (meta) record["meta"] = std::move(*meta);

  Json list = takeList();
  Json next = Json::array();
  next.push_back(record);
  for (auto& entry : list) {
    if (next.size() >= kLogCap) break;
    next.push_back(std::move(entry));
  }
  storeList(std::move(next));
  return record;
}

void LogStore::refreshCache() const {
  std::optional<std::string> raw = store_.get(store::keys::kLogs);
  if (!raw) {
    cachedText_.clear();
    cachedList_ = Json::array();
    cacheValid_ = false;
    return;
  }
  if (!cacheValid_ || *raw != cachedText_) {
    cachedList_ = parseList(*raw);
    cachedText_ = std::move(*raw);
    cacheValid_ = true;
  }
}

Json LogStore::loadList() const {
  refreshCache();
  return cachedList_;
}

Json LogStore::takeList() {
  refreshCache();
  cacheValid_ = false;
  return std::move(cachedList_);
}

void LogStore::storeList(Json list) {
  std::string text = list.dump(-1, ' ', false, Json::error_handler_t::replace);
  cacheValid_ = false;
  store_.set(store::keys::kLogs, text);
  cachedText_ = std::move(text);
  cachedList_ = std::move(list);
  cacheValid_ = true;
}

Json LogStore::readLogs() const {
  return loadList();
}

Json LogStore::pendingLogs(std::size_t limit) const {
  Json pending = Json::array();
  for (auto& record : readLogs()) {
    if (pending.size() >= limit) break;
    if (isPending(record)) pending.push_back(std::move(record));
  }
  return pending;
}

void LogStore::markLogsUploaded(const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  std::unordered_set<std::string> wanted(ids.begin(), ids.end());
  std::string at = common::formatIsoUtc(clock_.nowMs());
  Json list = takeList();
  for (auto& record : list) {
    if (!record.is_object()) continue;
    auto id = record.find("id");
    if (id != record.end() && id->is_string() && wanted.count(id->get<std::string>())) {
      record["uploadedAt"] = at;
    }
  }
  storeList(std::move(list));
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
  scheduler.setFailureHandler([&logs](std::exception_ptr failure) {
    logs.reportUnhandledFailure(runtime::describeFailure(failure));
  });
  return [&scheduler] { scheduler.setFailureHandler(nullptr); };
}

}  // namespace kavro::records
