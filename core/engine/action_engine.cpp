/*
 * Turns incoming events into jobs and drives them from acceptance to a recorded result.
 * enqueueEvent() and enqueueRule() fill queue_, pump() schedules runLoop(), and runLoop() hands
 * the head job to the executor; its result comes back through onJobEnded(), which calls runLoop()
 * again. running_ stays set from pump() until runLoop() finds the queue empty or clearQueue()
 * cancels a pending wait, which keeps it to one loop at a time. State changes come first and
 * emit() follows, so listeners receive a finished state. Rule, screen and limit lookups rest on
 * what rebuildActiveRules() derived last.
 */
#include "core/engine/action_engine.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "core/common/time.hpp"
#include "core/common/value.hpp"
#include "core/engine/message_template.hpp"

namespace kavro::engine {
namespace {

// One shared empty object stands in for a null event, so the code behind it can dereference the
// event without a check.
const LiveEventPtr& emptyEvent() {
  static const LiveEventPtr empty = std::make_shared<const Json>(Json::object());
  return empty;
}

// Maps a source to its index in activeRules_. Slot 3 lies one past the three lists and means that
// no rule can match, so callers compare the slot with activeRules_.size() before indexing.
std::size_t sourceSlot(EventSource source) {
  switch (source) {
    case EventSource::kAlert:
      return 0;
    case EventSource::kComment:
      return 1;
    case EventSource::kJoin:
      return 2;
    case EventSource::kOther:
      break;
  }
  return 3;
}

// Start delays are whole milliseconds, rounded up so a job never starts before its time.
common::EpochMs delayMs(double seconds) {
  // For example, 0.0005 s is 0.5 ms and becomes 1. The negated test below also sends NaN to 0, and
  // the cap is checked before the cast because converting an out-of-range double to an integer is
  // undefined.
  double ms = std::ceil(seconds * 1000);
  if (!(ms > 0)) return 0;
  return ms >= static_cast<double>(kMaxTimerMs) ? kMaxTimerMs : static_cast<common::EpochMs>(ms);
}

std::string joinId(std::string_view a, std::string_view b, common::EpochMs ms) {
  std::string id;
  // The 24 spare characters cover both hyphens and the digits of the timestamp, so the appends
  // need no second allocation.
  id.reserve(a.size() + b.size() + 24);
  id.append(a).push_back('-');
  id.append(b).push_back('-');
  id.append(std::to_string(ms));
  return id;
}

}  // namespace

// screenId_ is computed from screen_, which works because screen_ is declared first in the class;
// members are initialised in declaration order, not in the order of this list.
ActionEngine::ActionEngine(runtime::Scheduler& scheduler, const Json& screen,
                           std::shared_ptr<JobExecutor> executor)
    : scheduler_(scheduler),
      executor_(executor ? std::move(executor) : std::make_shared<LeastTimeExecutor>()),
      screen_(screenNumberOf(screen)),
      screenId_(screenId(screen_)),
      lastMessage_(sentences::kIdle),
      snapshotListeners_(std::make_shared<ListenerSet<SnapshotListener>>()),
      failureListeners_(std::make_shared<ListenerSet<FailureListener>>()) {
  rebuildActiveRules();
}

ActionEngine::~ActionEngine() {
  // Outputs still running report into the void from now on.
  for (const auto& weak : contexts_) {
    // The list is weak, so contexts that have already gone give null here and are skipped.
    if (auto context = weak.lock()) context->engine_ = nullptr;
  }
}

// Registers a listener under a fresh id and returns its remover. The remover holds the set weakly,
// so calling it after the engine is gone does nothing, and a second call finds no live entry with
// that id. Removal empties the entry first and erases it only when no call is in progress, because
// callListeners() walks the entries by index and erasing would shift them.
template <class Fn>
ActionEngine::Remover ActionEngine::addListener(const std::shared_ptr<ListenerSet<Fn>>& set,
                                                Fn listener, std::uint64_t& id) {
  id = set->nextId++;
  set->entries.emplace_back(id, std::make_shared<Fn>(std::move(listener)));
  std::weak_ptr<ListenerSet<Fn>> weak = set;
  return [weak, id] {
    auto owner = weak.lock();
    if (!owner) return;
    for (auto& entry : owner->entries) {
      if (entry.first == id && entry.second) {
        entry.second.reset();
        owner->dirty = true;
      }
    }
    if (owner->depth == 0 && owner->dirty) {
      std::erase_if(owner->entries, [](const auto& e) { return !e.second; });
      owner->dirty = false;
    }
  };
}

// Calls the listeners present at the start, in the order they were added. depth counts nested
// calls on the same set; with a call inside a call it goes 1, 2, 1, 0, and emptied entries are
// erased only at 0, when no outer loop still depends on the indexes.
template <class Fn, class Arg>
void ActionEngine::callListeners(ListenerSet<Fn>& set, const Arg& arg) {
  ++set.depth;
  // Listeners added meanwhile wait for the next call; removed ones are skipped at once.
  std::size_t count = set.entries.size();
  for (std::size_t i = 0; i < count; ++i) {
    // The copy keeps the function alive while it runs, even if it removes itself or adds a
    // listener that makes the vector reallocate.
    std::shared_ptr<Fn> listener = set.entries[i].second;
    if (!listener) continue;
    try {
      (*listener)(arg);
    } catch (...) {
      reportListenerFailure(std::current_exception());
    }
  }
  if (--set.depth == 0 && set.dirty) {
    std::erase_if(set.entries, [](const auto& e) { return !e.second; });
    set.dirty = false;
  }
}

void ActionEngine::reportListenerFailure(std::exception_ptr failure) {
  // A failing listener must not leave the engine half way through a decision: its failure is
  // raised again in a task of its own, where the core's failure handler records it.
  scheduler_.post([failure] { std::rethrow_exception(failure); });
}

// The first call goes straight to the new listener and not through emit(), so the other listeners
// get no extra snapshot. The shared pointer is copied first, since the listener may itself
// subscribe another and move the entries. An exception is reported like one from a normal
// delivery, and the subscription stays in place.
ActionEngine::Remover ActionEngine::subscribe(SnapshotListener listener) {
  std::uint64_t id = 0;
  Remover remover = addListener(snapshotListeners_, std::move(listener), id);
  std::shared_ptr<SnapshotListener> added = snapshotListeners_->entries.back().second;
  try {
    (*added)(snapshot());
  } catch (...) {
    reportListenerFailure(std::current_exception());
  }
  return remover;
}

ActionEngine::Remover ActionEngine::onError(FailureListener listener) {
  std::uint64_t id = 0;
  return addListener(failureListeners_, std::move(listener), id);
}

// A null executor selects the default, so executor_ is never null. The change counts from the next
// execute() on; a job already handed over stays with the executor that received it.
void ActionEngine::setExecutor(std::shared_ptr<JobExecutor> executor) {
  executor_ = executor ? std::move(executor) : std::make_shared<LeastTimeExecutor>();
}

// Derives the per-source rule lists and the queue limit from rules_, screens_ and screenId_. It
// must run after a change to any of these, or events are matched against stale lists. Rule order
// is kept within each list, and that order later decides which jobs get the last free places.
void ActionEngine::rebuildActiveRules() {
  for (auto& list : activeRules_) list.clear();
  for (const PreparedRulePtr& rule : rules_) {
    if (!rule->match.enabled || !rule->match.onScreen(screenId_)) continue;
    std::size_t slot = sourceSlot(sourceOfTrigger(rule->match.trigger));
    if (slot < activeRules_.size()) activeRules_[slot].push_back(rule);
  }
  queueLimit_ = kFallbackQueueLimit;
  for (const Json& entry : screens_) {
    const Json* id = common::field(entry, "id");
    if (id == nullptr || !id->is_string() || id->get_ref<const std::string&>() != screenId_) {
      continue;
    }
    double limit = common::numberField(entry, "maxQueue", std::numeric_limits<double>::quiet_NaN());
    // An unbounded queue would defeat the guard, so +infinity counts like a missing limit.
    if (std::isnan(limit) || limit == 0 || std::isinf(limit)) limit = kFallbackQueueLimit;
    // Negative and fractional limits below 1 are raised to 1, so at least one job fits: -5 and 0.5
    // both give 1, while a missing limit or 0 has already become the fallback. The first screen
    // entry with the matching id wins.
    queueLimit_ = std::max(1.0, limit);
    break;
  }
}

// Takes the config by value so that screens and rules can be moved out instead of copied. Anything
// that is not an object, or a member that is not an array, leaves an empty list. Jobs already
// queued hold their own rule pointer and still run with the earlier rule.
void ActionEngine::setConfig(ActionsConfig config) {
  allEnabled_ = allEnabledOf(config);
  screens_ = Json::array();
  rules_.clear();
  if (config.is_object()) {
    if (auto it = config.find("screens"); it != config.end() && it->is_array()) {
      screens_ = std::move(*it);
    }
    if (auto it = config.find("rules"); it != config.end() && it->is_array()) {
      rules_.reserve(it->size());
      for (Json& rule : *it)
        rules_.push_back(std::make_shared<const PreparedRule>(std::move(rule)));
    }
  }
  rebuildActiveRules();
  lastMessage_ = sentences::rulesLoaded(rules_.size());
  emit();
}

void ActionEngine::updateConfig(const ActionsConfig& config, bool allEnabled) {
  allEnabled_ = allEnabled;
  const Json* screens = common::field(config, "screens");
  screens_ = screens != nullptr && screens->is_array() ? *screens : Json::array();
  // The old rules stay in held for the whole call because byId stores views of their ids and
  // pointers to its elements; dropping or changing held earlier would leave both dangling.
  std::vector<PreparedRulePtr> held = std::move(rules_);
  std::unordered_map<std::string_view, const PreparedRulePtr*> byId;
  byId.reserve(held.size());
  // With duplicate ids emplace keeps the first rule. A later duplicate with a different record
  // fails the comparison below and is simply prepared again.
  for (const PreparedRulePtr& rule : held) byId.emplace(rule->id, &rule);
  rules_.clear();
  if (const Json* list = common::field(config, "rules"); list != nullptr && list->is_array()) {
    rules_.reserve(list->size());
    for (const Json& rule : *list) {
      const Json* id = common::field(rule, "id");
      if (id != nullptr && id->is_string()) {
        auto found = byId.find(id->get_ref<const std::string&>());
        // The id only finds the candidate. The whole record must be equal too, otherwise an edited
        // rule would keep its old preparation.
        if (found != byId.end() && (*found->second)->json == rule) {
          rules_.push_back(*found->second);
          continue;
        }
      }
      rules_.push_back(std::make_shared<const PreparedRule>(rule));
    }
  }
  rebuildActiveRules();
  lastMessage_ = sentences::rulesLoaded(rules_.size());
  emit();
}

ActionsConfig ActionEngine::config() const {
  Json rules = Json::array();
  for (const PreparedRulePtr& rule : rules_) rules.push_back(rule->json);
  return Json{{"allEnabled", allEnabled_}, {"screens", screens_}, {"rules", std::move(rules)}};
}

// Selecting the current screen again changes nothing and keeps the queue. On a real change
// screenId_ is set before the lists are rebuilt from it, and the message is set after
// clearQueue(), which writes its own. Listeners therefore get two snapshots, first the cleared
// queue and then the new screen. A job that is already active runs on.
void ActionEngine::setScreen(const Json& value) {
  std::int64_t number = screenNumberOf(value);
  if (number == screen_) return;
  screen_ = number;
  screenId_ = screenId(number);
  rebuildActiveRules();
  clearQueue();
  lastMessage_ = sentences::screenSelected(number);
  emit();
}

// Caches the text of the last millisecond, since one event can write many history entries with the
// same time. The returned reference points into that cache, and a call with another time
// overwrites it. The empty check covers the first use, when isoMs_ holds only its initial value.
const std::string& ActionEngine::isoAt(common::EpochMs now) const {
  if (now != isoMs_ || iso_.empty()) {
    iso_ = common::formatIsoUtc(now);
    isoMs_ = now;
  }
  return iso_;
}

// Builds a job without queueing it. The message is filled in now, not when the job starts. With a
// delay of 1.5 s and now at 10000, availableAt is 11500.
ActionJobPtr ActionEngine::makeJob(const PreparedRulePtr& rule, const LiveEventPtr& event,
                                   common::EpochMs now) const {
  auto job = std::make_shared<ActionJob>();
  job->id = joinId(rule->id, common::textField(*event, "id"), now);
  job->rule = rule;
  job->event = event;
  job->message = fillMessageTemplate(rule->messageTemplate, *event);
  job->availableAt = now + delayMs(rule->infoDelaySeconds);
  return job;
}

ActionJobPtr ActionEngine::createJob(PreparedRulePtr rule, LiveEventPtr event) const {
  if (!rule) rule = std::make_shared<const PreparedRule>(Json::object());
  if (!event) event = emptyEvent();
  return makeJob(rule, event, scheduler_.nowMs());
}

ActionJobPtr ActionEngine::createJob(const ActionRule& rule, LiveEvent event) const {
  return createJob(std::make_shared<const PreparedRule>(rule),
                   std::make_shared<const Json>(std::move(event)));
}

// Adds one entry and trims the oldest ones beyond kHistoryCap. The subject id is often a job id
// that already ends in its creation time, so job r1-e7-1000 recorded at 1500 gets an id ending in
// r1-e7-1000-1500. This keeps the stages of one job apart.
ActionHistoryEntryPtr ActionEngine::addEntry(std::string_view status, std::string subjectId,
                                             common::EpochMs now, std::string ruleName,
                                             std::string eventKind, std::string username,
                                             OutputList outputs, std::string message) {
  auto entry = std::make_shared<ActionHistoryEntry>();
  entry->id.reserve(status.size() + subjectId.size() + 24);
  entry->id.append(status).push_back('-');
  entry->id.append(subjectId).push_back('-');
  entry->id.append(std::to_string(now));
  entry->at = isoAt(now);
  entry->status = std::string(status);
  entry->ruleName = std::move(ruleName);
  entry->eventKind = std::move(eventKind);
  entry->username = std::move(username);
  entry->outputs = outputs ? std::move(outputs) : emptyOutputs();
  entry->message = std::move(message);
  history_.pushBack(entry);
  if (history_.size() > kHistoryCap) history_.dropFront(history_.size() - kHistoryCap);
  return entry;
}

void ActionEngine::pushHistory(ActionHistoryEntry entry) {
  history_.pushBack(std::make_shared<const ActionHistoryEntry>(std::move(entry)));
  if (history_.size() > kHistoryCap) history_.dropFront(history_.size() - kHistoryCap);
}

// Uses the current time rather than the job's creation time. Failure listeners run after the entry
// is in history_, so a listener that takes a snapshot finds it there.
void ActionEngine::pushJobHistory(const ActionJob& job, std::string_view status,
                                  std::string message) {
  EventFacts facts(job.event ? *job.event : *emptyEvent());
  const PreparedRule& rule = *job.rule;
  ActionHistoryEntryPtr entry =
      addEntry(status, job.id, scheduler_.nowMs(), rule.historyName, facts.historyKind(),
               facts.historyUser(), rule.outputs, std::move(message));
  if (status == status::kFailed) callListeners(*failureListeners_, *entry);
}

// Applies the same test as enqueueEvent() but queues nothing and does not look at allEnabled_.
std::vector<PreparedRulePtr> ActionEngine::matchingRules(const LiveEvent& event) const {
  std::vector<PreparedRulePtr> found;
  EventFacts facts(event);
  std::size_t slot = sourceSlot(facts.source());
  if (slot >= activeRules_.size()) return found;
  for (const PreparedRulePtr& rule : activeRules_[slot]) {
    if (matchesRule(rule->match, facts, screenId_)) found.push_back(rule);
  }
  return found;
}

// Prepares the criteria from the raw rule on each call, so the rule need not be part of the loaded
// set.
bool ActionEngine::matches(const ActionRule& rule, const LiveEvent& event) const {
  MatchCriteria criteria(rule);
  EventFacts facts(event);
  return matchesRule(criteria, facts, screenId_);
}

std::size_t ActionEngine::enqueueEvent(LiveEvent event) {
  return enqueueEvent(std::make_shared<const Json>(std::move(event)));
}

std::size_t ActionEngine::enqueueEvent(LiveEventPtr event) {
  if (!event) event = emptyEvent();
  EventFacts facts(*event);
  // Read once, so the jobs and history entries of one event share the same time.
  common::EpochMs now = scheduler_.nowMs();
  if (!allEnabled_) {
    lastMessage_ = sentences::kActionsDisabled;
    addEntry(status::kBlocked, facts.id(), now, "All actions", facts.historyKind(),
             facts.historyUser(), emptyOutputs(), std::string(sentences::kDashboardDisabled));
    emit();
    return 0;
  }

  // The scratch list is taken out for the call, so a listener that feeds another event from
  // inside emit() cannot disturb it.
  std::vector<PreparedRulePtr> matched;
  matched.swap(matched_);
  matched.clear();
  std::size_t slot = sourceSlot(facts.source());
  if (slot < activeRules_.size()) {
    for (const PreparedRulePtr& rule : activeRules_[slot]) {
      if (matchesRule(rule->match, facts, screenId_)) matched.push_back(rule);
    }
  }

  // Free places are the whole part of the limit minus waiting jobs minus the active one. With
  // limit 5, 3 waiting and 1 active, room is 1; if 3 rules match, the first is accepted and 2
  // count as dropped. Room can be negative after the limit was lowered, and then nothing is
  // accepted.
  double room = std::floor(queueLimit_) - static_cast<double>(queue_.size()) - (active_ ? 1 : 0);
  std::size_t accepted = 0;
  if (room > 0) {
    // Compared as doubles because a configured limit may exceed what size_t can hold; the cast is
    // reached only when room is smaller than the number of matches.
    accepted = room >= static_cast<double>(matched.size()) ? matched.size()
                                                           : static_cast<std::size_t>(room);
  }
  dropped_ += matched.size() - accepted;

  if (!matched.empty()) {
    std::string eventId = facts.id();
    std::string kind = facts.historyKind();
    std::string user = facts.historyUser();
    for (std::size_t i = 0; i < matched.size(); ++i) {
      const PreparedRulePtr& rule = matched[i];
      if (i < accepted) {
        ActionJobPtr job = makeJob(rule, event, now);
        queue_.pushBack(job);
        addEntry(status::kQueued, job->id, now, rule->historyName, kind, user, rule->outputs,
                 std::string(sentences::kQueuedForLocal));
      } else {
        // A refused job is never seen again: only its id is made, for its history entry.
        addEntry(status::kDropped, joinId(rule->id, eventId, now), now, rule->historyName, kind,
                 user, rule->outputs, std::string(sentences::kQueueDropped));
      }
    }
  }

  if (accepted > 0) {
    lastMessage_ = sentences::actionsQueued(accepted);
  } else if (!matched.empty()) {
    lastMessage_ = sentences::kQueueFull;
  } else {
    lastMessage_ = sentences::kNoMatch;
  }
  // Cleared to release the rule pointers, then handed back with its capacity before emit(), so a
  // nested event can reuse the buffer.
  matched.clear();
  matched_.swap(matched);
  emit();
  // Also called when nothing was accepted; if no loop exists, the one started here finds an empty
  // queue and ends.
  pump();
  return accepted;
}

// The job is made before any check, because the blocked and dropped entries take their id, rule
// and event from it. Each of the three outcomes writes one history entry and emits once; only the
// accepted one reaches pump().
bool ActionEngine::enqueueRule(const ActionRule& rule, LiveEvent event) {
  auto prepared = std::make_shared<const PreparedRule>(rule);
  auto shared = std::make_shared<const Json>(std::move(event));
  common::EpochMs now = scheduler_.nowMs();
  ActionJobPtr job = makeJob(prepared, shared, now);
  if (!allEnabled_) {
    lastMessage_ = sentences::kPausedDisabled;
    pushJobHistory(*job, status::kBlocked, std::string(sentences::kPausedDisabled));
    emit();
    return false;
  }
  double busy = static_cast<double>(queue_.size()) + (active_ ? 1 : 0);
  if (busy >= queueLimit_) {
    ++dropped_;
    lastMessage_ = sentences::kQueueFull;
    pushJobHistory(*job, status::kDropped, std::string(sentences::kQueueDropped));
    emit();
    return false;
  }
  queue_.pushBack(job);
  pushJobHistory(*job, status::kQueued, std::string(sentences::kTestQueued));
  lastMessage_ = sentences::kTestQueued;
  emit();
  pump();
  return true;
}

// Removes the waiting jobs but leaves active_ alone. While a job is running no wait is pending, so
// running_ stays set and onJobEnded() continues the loop.
void ActionEngine::clearQueue() {
  queue_.clear();
  overlay_.reset();
  lastMessage_ = sentences::kQueueCleared;
  if (waitTimer_.pending()) {
    // The loop was only waiting to start, or for the start time of a job that is gone: with
    // nothing waiting or running there is no loop, and the next accepted job starts a fresh one.
    waitTimer_.cancel();
    running_ = false;
  }
  emit();
}

// Copies the state as it is now, which lets emit() store a snapshot and deliver it later without
// newer changes showing in it.
EngineSnapshot ActionEngine::snapshot() const {
  EngineSnapshot snap;
  snap.queue = queue_.view<false>();
  snap.active = active_;
  snap.completed = completed_;
  snap.dropped = dropped_;
  snap.failed = failed_;
  snap.lastMessage = lastMessage_;
  snap.overlay = overlay_;
  snap.history = history_.view<true>();
  return snap;
}

// Delivery is not nested: an inner call stores its snapshot and returns, and the outermost call
// drains the list. Listeners may add more while it drains, so the list is tested again after each
// delivery. callListeners() catches what listeners throw, so emitting_ is reset at the end.
void ActionEngine::emit() {
  if (emitting_) {
    // Emitted from inside a listener: delivered after the current snapshot has reached every
    // listener, so each listener sees the snapshots in order.
    pendingEmits_.push_back(snapshot());
    return;
  }
  emitting_ = true;
  deliverSnapshot(snapshot());
  while (!pendingEmits_.empty()) {
    EngineSnapshot next = std::move(pendingEmits_.front());
    pendingEmits_.pop_front();
    deliverSnapshot(next);
  }
  emitting_ = false;
}

void ActionEngine::deliverSnapshot(const EngineSnapshot& snap) {
  callListeners(*snapshotListeners_, snap);
}

// running_ is set before the loop has actually begun, so several accepted events in a row schedule
// only one start.
void ActionEngine::pump() {
  if (running_) return;
  running_ = true;
  // The loop starts in a task of its own: accepting events stays cheap and synchronous, and no
  // output starts from inside the caller (a poller callback, a listener).
  waitTimer_ = scheduler_.callAfter(0, [this] { runLoop(); });
}

// Has three ways out: an empty queue ends the loop, a job that is not due leaves a timer with
// running_ still set, and a due job is started and continues through onJobEnded().
void ActionEngine::runLoop() {
  // Runs with `running_` set, no job active and no wait pending. Between jobs it continues
  // directly: the job's result already arrived in a task of its own.
  if (queue_.empty()) {
    running_ = false;
    return;
  }
  const ActionJobPtr& head = queue_.front();
  common::EpochMs now = scheduler_.nowMs();
  // With now at 3000 and the head due at 5000 the loop sleeps 2000 ms, and a job behind it that
  // was due at 3000 waits as well.
  if (head->availableAt > now) {
    // A delayed first job holds every job behind it.
    waitTimer_ = scheduler_.callAfter(head->availableAt - now, [this] { runLoop(); });
    return;
  }
  // Moving the job from queue_ to active_ leaves the number of occupied places unchanged, since
  // the limit checks count both. A listener that queues something during the emit() below
  // therefore cannot take this job's place.
  active_ = queue_.popFront();
  ActionJobPtr job = active_;
  pushJobHistory(*job, status::kRunning, sentences::running(job->rule->runningName));
  emit();
  execute(job, [this](JobResult result) { onJobEnded(std::move(result)); });
}

// Records the result, frees the active place, tells the listeners and goes on with the next job.
// running_ stays true throughout, so pump() called by a listener returns at once and the runLoop()
// at the end picks up what was queued meanwhile. A result that arrives with no active job is
// ignored.
void ActionEngine::onJobEnded(JobResult result) {
  if (!active_) return;
  // The job stays active while its history is written and the failure listeners run.
  ActionJobPtr job = active_;
  if (result.ok) {
    ++completed_;
    lastMessage_ = sentences::kCompleted;
    pushJobHistory(*job, status::kCompleted, std::string(sentences::kCompleted));
  } else {
    ++failed_;
    std::string sentence = result.message.empty() ? std::string(sentences::kFailed)
                                                  : sentences::failedWithReason(result.message);
    lastMessage_ = sentence;
    pushJobHistory(*job, status::kFailed, std::move(sentence));
  }
  active_.reset();
  overlay_.reset();
  emit();
  runLoop();
}

// Wraps the job in a context that carries the done callback and passes it to the executor. The
// engine keeps only a weak pointer, enough for the destructor to detach contexts still in use;
// expired ones are removed here so that the list does not grow with every job.
void ActionEngine::execute(ActionJobPtr job, JobContext::Done done) {
  lastMessage_ = sentences::running(job->rule->runningName);
  std::shared_ptr<JobContext> context(new JobContext(*this, scheduler_, job, std::move(done)));
  std::erase_if(contexts_, [](const auto& weak) { return weak.expired(); });
  contexts_.push_back(context);
  // The local copy keeps the executor alive if setExecutor() replaces it during the call.
  std::shared_ptr<JobExecutor> executor = executor_;
  try {
    executor->execute(context);
  } catch (...) {
    // An exception from the executor becomes a failed result, so the job still ends through the
    // normal path and the queue does not stall behind it.
    context->finish(JobResult{false, outputFailureReason(std::current_exception())});
  }
}

// Makes a new record instead of changing the held one, so holders of the earlier pointer keep
// their content. An empty optional clears the overlay. Nothing is emitted here.
void ActionEngine::setOverlayRecord(std::optional<OverlayRecord> overlay) {
  overlay_ = overlay ? std::make_shared<const OverlayRecord>(std::move(*overlay)) : nullptr;
}

}  // namespace kavro::engine
