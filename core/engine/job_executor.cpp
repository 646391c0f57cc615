/*
 * Carries one job from its start to its result. An executor gives each output a slot in a join and
 * then seals it; the last slot to end decides the result and hands it to the context. The context
 * posts that result to the scheduler, where the engine's callback receives it. Until then the
 * outputs change engine state only through the context, which ignores them once the job has
 * finished.
 */
#include "core/engine/job_executor.hpp"

#include <algorithm>
#include <cmath>

#include "core/common/value.hpp"
#include "core/engine/action_engine.hpp"

namespace kavro::engine {

std::int64_t leastRunningMs(const ActionRule& rule) {
  double seconds = common::numberField(rule, "duration", 5);
  // Tested first because std::max would turn not-a-number into 800. Otherwise 5 seconds give 5000
  // ms and 0.2 seconds are raised from 200 to 800.
  if (std::isnan(seconds)) return 0;
  double ms = std::max(800.0, seconds * 1000);
  // Compared as a double before the cast, since converting a double beyond the integer's range is
  // undefined. 3,000,000 seconds would be 3,000,000,000 ms and are capped.
  return ms >= static_cast<double>(kMaxTimerMs) ? kMaxTimerMs : static_cast<std::int64_t>(ms);
}

// Rethrowing is how the type behind the pointer is found. A null pointer, an unknown type or an
// empty text all end in the standard sentence.
std::string outputFailureReason(std::exception_ptr failure) {
  std::string reason;
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      reason = e.what();
    } catch (const std::string& text) {
      reason = text;
    } catch (const char* text) {
      reason = text != nullptr ? text : "";
    } catch (...) {
    }
  }
  return reason.empty() ? std::string(sentences::kOutputFailed) : reason;
}

JobContext::JobContext(ActionEngine& engine, runtime::Scheduler& scheduler, ActionJobPtr job,
                       Done done)
    : engine_(&engine), scheduler_(scheduler), job_(std::move(job)), done_(std::move(done)) {}

const TtsSettings& JobContext::ttsSettings() const {
  // Static, so the returned reference stays valid when there is no engine to refer to.
  static const TtsSettings defaults;
  return engine_ != nullptr ? engine_->ttsSettings() : defaults;
}

const std::optional<ControlTarget>& JobContext::controlTarget() const {
  static const std::optional<ControlTarget> none;
  return engine_ != nullptr ? engine_->controlTarget() : none;
}

void JobContext::setLastMessage(std::string message) {
  if (live()) engine_->lastMessage_ = std::move(message);
}

void JobContext::setOverlay(std::optional<OverlayRecord> overlay) {
  if (live()) engine_->setOverlayRecord(std::move(overlay));
}

void JobContext::emit() {
  if (live()) engine_->emit();
}

void JobContext::finish(JobResult result) {
  // The exchange lets exactly one of several racing threads through. It also silences the setters
  // at once, before the posted task has run.
  if (finished_.exchange(true)) return;
  // Holds the context alive until the result has been handed over on the core thread.
  scheduler_.post([self = shared_from_this(), result = std::move(result)]() mutable {
    self->deliver(std::move(result));
  });
}

void JobContext::deliver(JobResult result) {
  ActionEngine* engine = engine_;
  // Cleared before the callback runs, so whatever the callback sets off finds this context already
  // detached. If it was null already, the result is dropped.
  engine_ = nullptr;
  if (engine == nullptr || !done_) return;
  Done done = std::move(done_);
  done(std::move(result));
}

std::shared_ptr<OutputJoin> OutputJoin::create(std::shared_ptr<JobContext> context) {
  return std::shared_ptr<OutputJoin>(new OutputJoin(std::move(context)));
}

OutputJoin::OutputDone OutputJoin::addOutput() {
  std::size_t slot = failures_.size();
  failures_.emplace_back();
  ended_.push_back(false);
  ++pending_;
  // Holds the join alive until the output lets go of the function.
  return [self = shared_from_this(), slot](std::optional<std::string> failure) {
    self->slotEnded(slot, std::move(failure));
  };
}

void OutputJoin::addWait(std::int64_t ms) {
  OutputDone done = addOutput();
  timers_.push_back(context_->scheduler().callAfter(std::clamp<std::int64_t>(ms, 0, kMaxTimerMs),
                                                    [done] { done(std::nullopt); }));
}

void OutputJoin::seal() {
  // Without this flag, an output that ends while others are still being started would bring the
  // pending count to 0 and finish the job early. Sealing a join without slots finishes the job at
  // once.
  sealed_ = true;
  finishIfDone();
}

void OutputJoin::slotEnded(std::size_t slot, std::optional<std::string> failure) {
  // A repeated call must not lower the unsigned pending count twice, or it would wrap around or
  // end the job early.
  if (slot >= ended_.size() || ended_[slot]) return;
  ended_[slot] = true;
  if (failure) {
    failures_[slot] =
        failure->empty() ? std::string(sentences::kOutputFailed) : std::move(*failure);
  }
  --pending_;
  finishIfDone();
}

void OutputJoin::finishIfDone() {
  if (!sealed_ || pending_ > 0 || context_->finished()) return;
  timers_.clear();
  // Slots are in start order: if slot 2 failed first and slot 0 later, the reason of slot 0 is
  // reported.
  for (auto& failure : failures_) {
    if (failure) {
      context_->finish(JobResult{false, *failure});
      return;
    }
  }
  context_->finish(JobResult{true, std::string(sentences::kCompleted)});
}

void LeastTimeExecutor::execute(std::shared_ptr<JobContext> context) {
  // Read before the context is moved into the join. The job must have a rule.
  std::int64_t ms = leastRunningMs(context->job().rule->json);
  auto join = OutputJoin::create(std::move(context));
  join->addWait(ms);
  join->seal();
}

}  // namespace kavro::engine
