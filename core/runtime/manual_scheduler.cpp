/*
 * Simulates time for code written against Scheduler: posted tasks wait in a mutex-guarded queue
 * and timers in a map ordered by due time, and nothing runs until a caller drains or advances
 * them. The clock and timer map have no lock, so only the queue may be touched from other threads.
 */
#include "core/runtime/manual_scheduler.hpp"

namespace kavro::runtime {

void ManualScheduler::post(Task task) {
  std::lock_guard lock(postedMutex_);
  posted_.push_back(std::move(task));
}

Timer ManualScheduler::callAfter(std::int64_t delayMs, Task task) {
  auto cancelled = std::make_shared<bool>(false);
  common::EpochMs due = now_ + (delayMs < 0 ? 0 : delayMs);
  // The sequence number breaks ties: two timers due at 1000 get keys (1000, 0) and (1000, 1) and
  // run in the order they were scheduled.
  timers_.emplace(std::make_pair(due, sequence_++), Entry{cancelled, std::move(task)});
  return Timer(cancelled);
}

std::size_t ManualScheduler::runPosted() {
  std::size_t ran = 0;
  for (;;) {
    Task task;
    {
      std::lock_guard lock(postedMutex_);
      if (posted_.empty()) return ran;
      task = std::move(posted_.front());
      posted_.pop_front();
    }
    // Runs outside the lock, because a task that posts would otherwise deadlock on the mutex.
    runGuarded(task);
    ++ran;
  }
}

bool ManualScheduler::runNextTimer() {
  runPosted();
  while (!timers_.empty()) {
    auto it = timers_.begin();
    Entry entry = std::move(it->second);
    common::EpochMs due = it->first.first;
    timers_.erase(it);
    if (*entry.cancelled) continue;
    if (due > now_) now_ = due;
    *entry.cancelled = true;  // ran: no longer pending
    runGuarded(entry.task);
    runPosted();
    return true;
  }
  return false;
}

void ManualScheduler::advance(std::int64_t ms) {
  common::EpochMs target = now_ + (ms < 0 ? 0 : ms);
  runPosted();
  for (;;) {
    auto it = timers_.begin();
    while (it != timers_.end() && *it->second.cancelled) it = timers_.erase(it);
    if (it == timers_.end() || it->first.first > target) break;
    runNextTimer();
  }
  now_ = target;
  runPosted();
}

std::size_t ManualScheduler::pendingTimers() const {
  std::size_t count = 0;
  for (const auto& [key, entry] : timers_) count += *entry.cancelled ? 0 : 1;
  return count;
}

}  // namespace kavro::runtime
