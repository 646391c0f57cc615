#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <future>
#include <optional>
#include <thread>

#include "core/runtime/scheduler.hpp"

namespace kavro::runtime {

// Scheduler on an io_context: the real clock and steady timers.
class AsioScheduler final : public Scheduler {
 public:
  explicit AsioScheduler(boost::asio::io_context& context) : context_(context) {}

  void post(Task task) override;
  [[nodiscard]] common::EpochMs nowMs() const override;
  [[nodiscard]] Timer callAfter(std::int64_t delayMs, Task task) override;

  boost::asio::io_context& context() { return context_; }

 private:
  boost::asio::io_context& context_;
};

// The one thread that owns all application state: one io_context run by one thread.
class CoreThread {
 public:
  CoreThread();
  ~CoreThread();
  CoreThread(const CoreThread&) = delete;
  CoreThread& operator=(const CoreThread&) = delete;

  void start();
  // Lets queued work finish its current task, then stops and joins the thread.
  void stop();

  Scheduler& scheduler() { return scheduler_; }
  boost::asio::io_context& context() { return context_; }
  [[nodiscard]] bool onCoreThread() const { return std::this_thread::get_id() == threadId_; }

  // Runs `fn` on the core thread and waits for its result (for the host and tests only; never
  // call it from the core thread itself).
  template <class Fn>
  auto invoke(Fn fn) -> decltype(fn()) {
    using Result = decltype(fn());
    std::packaged_task<Result()> job(std::move(fn));
    auto future = job.get_future();
    auto shared = std::make_shared<std::packaged_task<Result()>>(std::move(job));
    scheduler_.post([shared] { (*shared)(); });
    return future.get();
  }

 private:
  boost::asio::io_context context_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard_;
  AsioScheduler scheduler_;
  std::thread thread_;
  std::thread::id threadId_;
};

}  // namespace kavro::runtime
