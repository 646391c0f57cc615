#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "core/runtime/scheduler.hpp"

namespace kavro::runtime {

// Simulated time for tests: nothing runs until the test advances the clock or drains the posted
// tasks, so start delays and least running times are checked without real sleeps.
class ManualScheduler final : public Scheduler {
 public:
  // 2025-01-01T00:00:00.000Z: a fixed, readable start for simulated time.
  static constexpr common::EpochMs kDefaultStart = 1'735'689'600'000;

  explicit ManualScheduler(common::EpochMs start = kDefaultStart) : now_(start) {}

  void post(Task task) override;
  [[nodiscard]] common::EpochMs nowMs() const override { return now_; }
  [[nodiscard]] Timer callAfter(std::int64_t delayMs, Task task) override;

  // Runs posted tasks until none is left (tasks may post more). Returns how many ran.
  std::size_t runPosted();
  // Moves time forward by `ms`, running every timer that falls due, in order of due time.
  void advance(std::int64_t ms);
  // Jumps to the next due timer and runs it; false when no timer is pending.
  bool runNextTimer();
  // Number of timers still scheduled (cancelled ones excluded).
  [[nodiscard]] std::size_t pendingTimers() const;

 private:
  struct Entry {
    std::shared_ptr<bool> cancelled;
    Task task;
  };
  common::EpochMs now_;
  std::uint64_t sequence_ = 0;
  std::multimap<std::pair<common::EpochMs, std::uint64_t>, Entry> timers_;
  mutable std::mutex postedMutex_;
  std::deque<Task> posted_;
};

}  // namespace kavro::runtime
