/*
 * Joins the action engine with its rules, live feed, outputs and failure log, and keeps a summary
 * of its state for the rest of the shell. start() subscribes to the engine's snapshots;
 * onSnapshot() turns each one into summary_ and then tells the listener. stop() ends the
 * subscriptions and empties the queue. runtimeSummary() reads the counts straight from the engine
 * instead.
 */
#include "core/shell/app/local_engine.hpp"

#include <utility>
#include <vector>

#include "core/common/value.hpp"
#include "core/engine/engine_logs.hpp"
#include "core/gifts/gift_catalog.hpp"
#include "core/outputs/output_executor.hpp"

namespace kavro::shell::app {

LocalEngine::LocalEngine(runtime::Scheduler& scheduler, store::KeyValueStore& store,
                         records::LogStore& logs, const i18n::Translator& translator)
    : scheduler_(scheduler),
      logs_(logs),
      engine_(scheduler),
      rules_(store, engine_, logs),
      feed_(engine_, scheduler) {
  // The recent events' detail lines in the interface language of the moment they arrive.
  engine::FeedText text;
  // The translator is captured by reference and asked again for each text, so it must outlive the
  // feed.
  text.translate = [&translator](std::string_view key, const engine::TextValues& values) {
    std::vector<i18n::Placeholder> placeholders;
    placeholders.reserve(values.size());
    for (const auto& [name, value] : values) placeholders.push_back({name, value});
    return translator.translate(key, i18n::Placeholders(placeholders));
  };
  feed_.setText(std::move(text));
}

LocalEngine::~LocalEngine() {
  stop();
}

void LocalEngine::makeOutputs(
    outputs::ViewEffects view, runtime::NativeBridge* bridge,
    std::function<void(service::HttpRequest, std::function<void(service::HttpResult)>)> sendHttp,
    std::function<std::string(std::string_view)> linkMedia) {
  engine_.setExecutor(std::make_shared<outputs::OutputExecutor>(outputs::makeViewOutputPorts(
      std::move(view), bridge, std::move(sendHttp), std::move(linkMedia))));
}

// The lookup is set before the rules are loaded, so that it is in place when they are read.
void LocalEngine::load() {
  // The built-in gift list fills rules' missing gift pictures.
  rules_.setGiftPictureLookup(gifts::defaultGiftPictureLookup());
  rules_.load();
}

// Both calls return a function that ends the subscription. A second start() needs a stop() before
// it, or the first handles are overwritten without being called.
void LocalEngine::start() {
  failureLogging_ = engine::logActionFailures(engine_, logs_);
  snapshotSubscription_ =
      engine_.subscribe([this](const engine::EngineSnapshot& snapshot) { onSnapshot(snapshot); });
}

// May run more than once, as the destructor calls it too: the handles are cleared after use.
// Unsubscribing comes before clearQueue(), so emptying the queue no longer reaches onSnapshot()
// and the listener.
void LocalEngine::stop() {
  if (snapshotSubscription_) snapshotSubscription_();
  if (failureLogging_) failureLogging_();
  snapshotSubscription_ = nullptr;
  failureLogging_ = nullptr;
  engine_.clearQueue();
}

void LocalEngine::onSnapshot(const engine::EngineSnapshot& snapshot) {
  // Every job starts with an emit, so the job sees the origin and widget token of that moment.
  if (controlTarget_) {
    std::optional<engine::ControlTarget> target = controlTarget_();
    // Set only when it differs, so an unchanged target is not handed to the engine at every
    // snapshot.
    if (engine_.controlTarget() != target) engine_.setControlTarget(std::move(target));
  }
  summary_.failed = snapshot.failed;
  summary_.busy = snapshot.active != nullptr || !snapshot.queue.empty();
  summary_.lastMessage = snapshot.lastMessage;
  // Compares pointers first, then contents: a new object with equal contents is no change, while
  // going from none to one, or back, is. overlayAt therefore keeps the time of the last real
  // change.
  bool overlayChanged = snapshot.overlay != overlay_ &&
                        !(snapshot.overlay && overlay_ && *snapshot.overlay == *overlay_);
  overlay_ = snapshot.overlay;
  if (overlayChanged) {
    summary_.overlay = overlay_ ? overlay_->toJson() : Json(nullptr);
    summary_.overlayAt = scheduler_.nowMs();
  }
  // Called for every snapshot, after summary_ is up to date; the flag tells whether the overlay
  // differs.
  if (listener_) listener_(overlayChanged);
}

Json LocalEngine::runtimeSummary() const {
  Json out = Json::object();
  const engine::ActionJobPtr& active = engine_.active();
  // The running job counts too: 3 waiting and 1 active give 4.
  out["queue"] = engine_.waitingCount() + (active ? 1 : 0);
  out["completed"] = engine_.completed();
  out["dropped"] = engine_.dropped();
  out["failed"] = engine_.failed();
  if (active && active->rule) {
    // A rule without a name is reported by its id; with no active rule the field is left out.
    std::string name = common::textField(active->rule->json, "name");
    out["activeRule"] = name.empty() ? common::textField(active->rule->json, "id") : name;
  }
  const Json* rules = common::field(rules_.config(), "rules");
  out["rules"] = rules && rules->is_array() ? rules->size() : 0;
  return out;
}

}  // namespace kavro::shell::app
