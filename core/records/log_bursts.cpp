/*
 * Thins out floods of journal lines, source by source. The first write for a source goes straight
 * to the journal and opens a burst; later ones only overwrite the burst's held line and raise its
 * count. A timer per burst calls check, which writes the held line with its count and then closes
 * the burst or arms the timer again.
 */
#include "core/records/log_bursts.hpp"

#include <algorithm>
#include <utility>

namespace kavro::records {

void LogBursts::write(std::string_view source, std::string_view level, std::string_view area,
                      std::string_view message, std::optional<Json> meta) {
  common::EpochMs now = scheduler_.nowMs();
  auto found = bursts_.find(source);
  if (found == bursts_.end()) {
    logs_.writeLog(level, area, message, std::move(meta));
    Burst& burst = bursts_[std::string(source)];
    burst.startedAt = now;
    burst.lastAt = now;
    arm(std::string(source), kQuietMs);
    return;
  }
  Burst& burst = found->second;
  burst.lastAt = now;
  ++burst.more;
  burst.level = level;
  burst.area = area;
  burst.message = message;
  burst.meta = std::move(meta);
}

void LogBursts::arm(const std::string& source, std::int64_t delayMs) {
  // One timer per burst, moved on when it fires: a flood costs no timer per line.
  bursts_[source].timer =
      scheduler_.callAfter(std::max<std::int64_t>(1, delayMs), [this, source] { check(source); });
}

void LogBursts::check(const std::string& source) {
  auto found = bursts_.find(source);
  if (found == bursts_.end()) return;
  Burst& burst = found->second;
  common::EpochMs now = scheduler_.nowMs();
  if (now - burst.lastAt >= kQuietMs) {
    writeCount(burst);
    bursts_.erase(found);
    return;
  }
  if (now - burst.startedAt >= kLongestMs) {
    writeCount(burst);
    burst.startedAt = now;
  }
  // Sleeps until the nearer deadline. With lines at 0 and 300 ms, the check at 1000 finds only 700
  // ms of quiet and arms 300 more; the one at 1300 writes the count and ends the burst.
  std::int64_t untilQuiet = kQuietMs - (now - burst.lastAt);
  std::int64_t untilLongest = kLongestMs - (now - burst.startedAt);
  arm(source, std::min(untilQuiet, untilLongest));
}

void LogBursts::writeCount(Burst& burst) {
  if (burst.more == 0) return;
  // A meta that is not an object is dropped, since `repeated` needs an object to go into.
  Json meta = burst.meta && burst.meta->is_object() ? *burst.meta : Json::object();
  meta["repeated"] = burst.more;
  logs_.writeLog(burst.level, burst.area,
                 burst.message + " (" + std::to_string(burst.more) +
                     (burst.more == 1 ? " more time)" : " more times)"),
                 std::move(meta));
  burst.more = 0;
}

void LogBursts::flushAll() {
  for (auto& [source, burst] : bursts_) {
    burst.timer.cancel();
    writeCount(burst);
  }
  bursts_.clear();
}

}  // namespace kavro::records
