#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "core/common/time.hpp"

namespace kavro::runtime {

using Task = std::function<void()>;

// Receives every exception that escapes a task run by a scheduler, instead of the process ending.
using FailureHandler = std::function<void(std::exception_ptr)>;

// The reason text of an escaped failure: an exception's message; a thrown text as its JSON form
// (in quotes); a thrown JSON value as its JSON text; anything else a fixed sentence.
std::string describeFailure(std::exception_ptr failure);

// A pending call of Scheduler::callAfter. Move-only; destroying or cancelling it means the task
// never runs. Must be used on the core thread.
class Timer {
 public:
  Timer() = default;
  explicit Timer(std::shared_ptr<bool> cancelled, std::function<void()> onCancel = {})
      : cancelled_(std::move(cancelled)), onCancel_(std::move(onCancel)) {}
  Timer(Timer&&) noexcept = default;
  Timer& operator=(Timer&& other) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer() { cancel(); }

  void cancel();
  // True while the task is scheduled and has neither run nor been cancelled.
  [[nodiscard]] bool pending() const { return cancelled_ && !*cancelled_; }

 private:
  std::shared_ptr<bool> cancelled_;
  // Lets the scheduler release the pending wait (and what its task holds) at once.
  std::function<void()> onCancel_;
};

// The core's view of time and of its own thread. Tests use ManualScheduler for simulated time.
class Scheduler {
 public:
  virtual ~Scheduler() = default;

  // Runs the task later on the core thread. Safe to call from any thread.
  virtual void post(Task task) = 0;

  // Wall-clock time in milliseconds since the Unix epoch.
  [[nodiscard]] virtual common::EpochMs nowMs() const = 0;

  // Runs the task on the core thread after `delayMs` (negative counts as 0).
  [[nodiscard]] virtual Timer callAfter(std::int64_t delayMs, Task task) = 0;

  void setFailureHandler(FailureHandler handler) { failureHandler_ = std::move(handler); }

 protected:
  // Runs a task so that an escaping exception reaches the failure handler.
  void runGuarded(const Task& task) noexcept;

 private:
  FailureHandler failureHandler_;
};

}  // namespace kavro::runtime
