#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/engine/engine_types.hpp"
#include "core/engine/job_executor.hpp"
#include "core/engine/prepared_rule.hpp"
#include "core/engine/records.hpp"
#include "core/engine/shared_window.hpp"
#include "core/runtime/scheduler.hpp"

namespace kavro::engine {

inline constexpr std::size_t kHistoryCap = 80;

// Matches live events against the rules of the active screen, holds the resulting jobs in one
// bounded queue and runs them strictly one after another. Lives on the core thread: every
// operation is called there, and every wait is a timer or a completion posted back there.
class ActionEngine {
 public:
  using SnapshotListener = std::function<void(const EngineSnapshot&)>;
  using FailureListener = std::function<void(const ActionHistoryEntry&)>;
  using Remover = std::function<void()>;

  // `executor` carries out the jobs' outputs; none means LeastTimeExecutor.
  explicit ActionEngine(runtime::Scheduler& scheduler, const Json& screen = 1,
                        std::shared_ptr<JobExecutor> executor = nullptr);
  ~ActionEngine();
  ActionEngine(const ActionEngine&) = delete;
  ActionEngine& operator=(const ActionEngine&) = delete;

  // Adds a snapshot listener and calls it at once with the current snapshot. The returned
  // function removes it (safe to call late, twice, or after the engine is gone).
  Remover subscribe(SnapshotListener listener);
  // Adds a listener for the history entry of every job that ends "failed".
  Remover onError(FailureListener listener);

  void setConfig(ActionsConfig config);
  // The same for a rule set the caller keeps: rules equal to a held one (same id, same record)
  // keep their preparation, so a one-rule edit of a large set prepares one rule.
  void updateConfig(const ActionsConfig& config, bool allEnabled);
  void setTtsSettings(TtsSettings settings) { ttsSettings_ = std::move(settings); }
  void setControlTarget(std::optional<ControlTarget> target) { controlTarget_ = std::move(target); }
  void setScreen(const Json& value);
  void setExecutor(std::shared_ptr<JobExecutor> executor);

  // Matches a live event and queues one job per matching rule as far as the queue limit allows;
  // returns the number queued.
  std::size_t enqueueEvent(LiveEventPtr event);
  std::size_t enqueueEvent(LiveEvent event);
  // Queues one job for the rule without matching (rule tests); returns whether it was queued.
  bool enqueueRule(const ActionRule& rule, LiveEvent event);
  void clearQueue();

  [[nodiscard]] EngineSnapshot snapshot() const;
  [[nodiscard]] bool matches(const ActionRule& rule, const LiveEvent& event) const;
  // The rules of the active screen that match the event, in rule order.
  [[nodiscard]] std::vector<PreparedRulePtr> matchingRules(const LiveEvent& event) const;
  [[nodiscard]] double queueLimit() const { return queueLimit_; }

  [[nodiscard]] ActionJobPtr createJob(const ActionRule& rule, LiveEvent event) const;
  [[nodiscard]] ActionJobPtr createJob(PreparedRulePtr rule, LiveEventPtr event) const;
  void pushJobHistory(const ActionJob& job, std::string_view status, std::string message);
  void pushHistory(ActionHistoryEntry entry);
  void emit();
  // Starts the run loop unless one exists.
  void pump();
  // Runs one job's outputs through the executor; `done` gets the result on the core thread.
  void execute(ActionJobPtr job, JobContext::Done done);

  [[nodiscard]] std::int64_t screen() const { return screen_; }
  [[nodiscard]] bool allEnabled() const { return allEnabled_; }
  // {allEnabled, screens, rules} as handed over by setConfig.
  [[nodiscard]] ActionsConfig config() const;
  [[nodiscard]] const std::vector<PreparedRulePtr>& rules() const { return rules_; }
  [[nodiscard]] const TtsSettings& ttsSettings() const { return ttsSettings_; }
  [[nodiscard]] const std::optional<ControlTarget>& controlTarget() const { return controlTarget_; }
  [[nodiscard]] runtime::Scheduler& scheduler() const { return scheduler_; }
  [[nodiscard]] const std::string& lastMessage() const { return lastMessage_; }
  [[nodiscard]] const std::shared_ptr<const OverlayRecord>& overlay() const { return overlay_; }
  [[nodiscard]] const ActionJobPtr& active() const { return active_; }
  [[nodiscard]] std::size_t waitingCount() const { return queue_.size(); }
  [[nodiscard]] std::uint64_t completed() const { return completed_; }
  [[nodiscard]] std::uint64_t dropped() const { return dropped_; }
  [[nodiscard]] std::uint64_t failed() const { return failed_; }
  [[nodiscard]] bool running() const { return running_; }

 private:
  friend class JobContext;

  template <class Fn>
  struct ListenerSet {
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Fn>>> entries;
    std::uint64_t nextId = 1;
    int depth = 0;
    bool dirty = false;
  };
  template <class Fn>
  static Remover addListener(const std::shared_ptr<ListenerSet<Fn>>& set, Fn listener,
                             std::uint64_t& id);
  template <class Fn, class Arg>
  void callListeners(ListenerSet<Fn>& set, const Arg& arg);

  void rebuildActiveRules();
  void runLoop();
  void onJobEnded(JobResult result);
  ActionJobPtr makeJob(const PreparedRulePtr& rule, const LiveEventPtr& event,
                       common::EpochMs now) const;
  ActionHistoryEntryPtr addEntry(std::string_view status, std::string subjectId,
                                 common::EpochMs now, std::string ruleName, std::string eventKind,
                                 std::string username, OutputList outputs, std::string message);
  void deliverSnapshot(const EngineSnapshot& snapshot);
  void reportListenerFailure(std::exception_ptr failure);
  const std::string& isoAt(common::EpochMs now) const;
  void setOverlayRecord(std::optional<OverlayRecord> overlay);

  runtime::Scheduler& scheduler_;
  std::shared_ptr<JobExecutor> executor_;

  std::int64_t screen_ = 1;
  std::string screenId_ = "screen-1";
  bool allEnabled_ = true;
  Json screens_ = Json::array();
  std::vector<PreparedRulePtr> rules_;
  // Enabled rules of the active screen, split by the event source their trigger can match.
  std::array<std::vector<PreparedRulePtr>, 3> activeRules_;
  double queueLimit_ = kFallbackQueueLimit;

  SharedWindow<ActionJob> queue_{32};
  ActionJobPtr active_;
  std::uint64_t completed_ = 0;
  std::uint64_t dropped_ = 0;
  std::uint64_t failed_ = 0;
  std::string lastMessage_;
  std::shared_ptr<const OverlayRecord> overlay_;
  SharedWindow<ActionHistoryEntry> history_{kHistoryCap * 4};
  bool running_ = false;
  runtime::Timer waitTimer_;

  TtsSettings ttsSettings_;
  std::optional<ControlTarget> controlTarget_;

  std::shared_ptr<ListenerSet<SnapshotListener>> snapshotListeners_;
  std::shared_ptr<ListenerSet<FailureListener>> failureListeners_;
  bool emitting_ = false;
  std::deque<EngineSnapshot> pendingEmits_;
  std::vector<std::weak_ptr<JobContext>> contexts_;

  mutable common::EpochMs isoMs_ = -1;
  mutable std::string iso_;
  std::vector<PreparedRulePtr> matched_;
};

}  // namespace kavro::engine
