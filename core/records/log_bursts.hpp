#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/records/log_store.hpp"
#include "core/runtime/scheduler.hpp"

namespace kavro::records {

// Journal lines about what a peer sent and the core refused or reported (ignored intents, the
// window's error reports). A peer can send thousands a second; each would cost a journal write
// and push real lines out of the 300. So per source: the first line of a burst is written at
// once, the lines that follow within it are only counted, and when the source has been quiet for
// kQuietMs (or kLongestMs into a burst that does not end) one line says how many there were.
class LogBursts {
 public:
  static constexpr std::int64_t kQuietMs = 1000;
  static constexpr std::int64_t kLongestMs = 60000;

  LogBursts(LogStore& logs, runtime::Scheduler& scheduler) : logs_(logs), scheduler_(scheduler) {}
  // Writes what is still counted.
  ~LogBursts() { flushAll(); }
  LogBursts(const LogBursts&) = delete;
  LogBursts& operator=(const LogBursts&) = delete;

  void write(std::string_view source, std::string_view level, std::string_view area,
             std::string_view message, std::optional<Json> meta = std::nullopt);
  // Writes every counted line now (at shutdown).
  void flushAll();

 private:
  struct Burst {
    common::EpochMs startedAt = 0;
    common::EpochMs lastAt = 0;
    std::uint64_t more = 0;  // lines since the one last written
    std::string level;
    std::string area;
    std::string message;  // the latest line's
    std::optional<Json> meta;
    runtime::Timer timer;
  };

  void arm(const std::string& source, std::int64_t delayMs);
  void check(const std::string& source);
  void writeCount(Burst& burst);

  LogStore& logs_;
  runtime::Scheduler& scheduler_;
  std::map<std::string, Burst, std::less<>> bursts_;
};

}  // namespace kavro::records
