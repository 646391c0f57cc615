#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/engine_types.hpp"
#include "core/engine/records.hpp"
#include "core/runtime/scheduler.hpp"

namespace kavro::engine {

class ActionEngine;

// Timers are capped at the longest delay a browser timer honours (about 24.8 days), so a huge
// duration or delay holds the queue for a long time instead of overflowing the clock.
inline constexpr std::int64_t kMaxTimerMs = 2'147'483'647;

// The least running time of a job of this rule: max(800, duration × 1000) ms, duration
// converted with default 5; a duration that is not a number gives no wait.
std::int64_t leastRunningMs(const ActionRule& rule);

// The reason of a failed output: an exception's message, a thrown text itself, else
// "Action output failed.".
std::string outputFailureReason(std::exception_ptr failure);

// One execution of one job: what an executor needs from the engine while it carries the job
// out. Executors keep the context alive for as long as their outputs run.
class JobContext : public std::enable_shared_from_this<JobContext> {
 public:
  using Done = std::function<void(JobResult)>;

  JobContext(const JobContext&) = delete;
  JobContext& operator=(const JobContext&) = delete;

  [[nodiscard]] const ActionJob& job() const { return *job_; }
  [[nodiscard]] const ActionJobPtr& jobPtr() const { return job_; }
  [[nodiscard]] runtime::Scheduler& scheduler() const { return scheduler_; }

  // Engine state read by the outputs (core thread only). Defaults once the engine is gone.
  [[nodiscard]] const TtsSettings& ttsSettings() const;
  [[nodiscard]] const std::optional<ControlTarget>& controlTarget() const;

  // The engine's published state while this job runs (core thread only). Ignored once the job
  // has finished, so a late output can never put back an overlay the engine has cleared.
  void setLastMessage(std::string message);
  void setOverlay(std::optional<OverlayRecord> overlay);
  void emit();

  // Ends the job with its result; only the first call counts. Safe from any thread: the result
  // reaches the engine through a task posted to the core thread, never re-entrantly.
  void finish(JobResult result);
  [[nodiscard]] bool finished() const { return finished_.load(); }

 private:
  friend class ActionEngine;
  JobContext(ActionEngine& engine, runtime::Scheduler& scheduler, ActionJobPtr job, Done done);
  void deliver(JobResult result);
  [[nodiscard]] bool live() const { return engine_ != nullptr && !finished_.load(); }

  ActionEngine* engine_;  // null once the result was delivered or the engine is gone
  runtime::Scheduler& scheduler_;
  ActionJobPtr job_;
  Done done_;
  std::atomic<bool> finished_{false};
};

// Carries out the outputs of a job. `execute` starts them and returns; the job ends when the
// executor calls context->finish once every output and the least running time have ended.
class JobExecutor {
 public:
  virtual ~JobExecutor() = default;
  virtual void execute(std::shared_ptr<JobContext> context) = 0;
};

// Gathers the outputs of one job (core thread only). Each started output takes a slot, in start
// order; the job finishes when every slot has ended, failed with the reason of the first failed
// slot in start order (not in order of time), else completed.
class OutputJoin : public std::enable_shared_from_this<OutputJoin> {
 public:
  using OutputDone = std::function<void(std::optional<std::string> failure)>;

  static std::shared_ptr<OutputJoin> create(std::shared_ptr<JobContext> context);

  // Call the returned function once when the output ends: no value for success, else the reason
  // ("" reads as "Action output failed.").
  OutputDone addOutput();
  // A slot that ends by itself after `ms` (the least running time).
  void addWait(std::int64_t ms);
  // Every output has been started: from now on the last slot to end finishes the job.
  void seal();

 private:
  explicit OutputJoin(std::shared_ptr<JobContext> context) : context_(std::move(context)) {}
  void slotEnded(std::size_t slot, std::optional<std::string> failure);
  void finishIfDone();

  std::shared_ptr<JobContext> context_;
  std::vector<std::optional<std::string>> failures_;
  std::vector<bool> ended_;
  std::size_t pending_ = 0;
  bool sealed_ = false;
  std::vector<runtime::Timer> timers_;
};

// Until the real outputs are plugged in: every job runs for its least running time and
// completes.
class LeastTimeExecutor final : public JobExecutor {
 public:
  void execute(std::shared_ptr<JobContext> context) override;
};

}  // namespace kavro::engine
