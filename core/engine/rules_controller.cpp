#include "core/engine/rules_controller.hpp"

#include "core/engine/engine_logs.hpp"

namespace kavro::engine {

ActionRulesController::ActionRulesController(store::KeyValueStore& store, ActionEngine& engine,
                                             records::LogStore& logs)
    : store_(store),
      engine_(engine),
      logs_(logs),
      config_(normalizeActionsConfig(defaultActionsConfig())) {}

void ActionRulesController::load() {
  config_ = loadActionsConfig(store_, gifts_);
  activeScreen_ = loadActiveScreen(store_);
  paused_ = loadLocalActionsPaused(store_);
  engine_.setScreen(activeScreen_);
  handToEngine();
}

void ActionRulesController::handToEngine() {
  Json folded = config_;
  folded["allEnabled"] = allEnabledOf(config_) && !paused_;
  engine_.setConfig(std::move(folded));
}

void ActionRulesController::applyActionsConfig(const Json& value) {
  Json normalized = normalizeActionsConfig(value, gifts_);
  // Every sync brings the whole rule set back; an unchanged one is neither re-prepared nor
  // rewritten (both cost far more than the comparison).
  if (normalized == config_) return;
  config_ = std::move(normalized);
  handToEngine();
  storeActionsConfig(store_, config_);
}

void ActionRulesController::pushActionRules(const Json& value) {
  if (!publisher_ || !publisher_->hasSession()) return;
  Json normalized = normalizeActionsConfig(value, gifts_);
  std::size_t count = normalized["rules"].size();
  std::weak_ptr<int> alive = alive_;
  publisher_->saveActionRules(normalized, [this, alive, count](std::optional<std::string> error) {
    if (alive.expired()) return;
    if (!error) {
      writeLogQuietly(logs_, "info", "action-engine", "Action rules synced to the web dashboard.",
                      Json{{"rules", count}});
    } else {
      // The local rule set stays as applied; the next sync brings the service's copy.
      writeLogQuietly(logs_, "warning", "action-engine",
                      "Action rules saved locally, but server sync failed.",
                      Json{{"error", *error}});
    }
  });
}

void ActionRulesController::loadDemoRules() {
  Json demo = demoActionsConfig(config_, assets_);
  applyActionsConfig(demo);
  pushActionRules(demo);
}

void ActionRulesController::setPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  storeLocalActionsPaused(store_, paused_);
  handToEngine();
}

void ActionRulesController::setActiveScreen(const Json& value) {
  std::int64_t number = screenNumberOf(value);
  if (number == activeScreen_) return;
  activeScreen_ = number;
  storeActiveScreen(store_, number);
  engine_.setScreen(number);
}

}  // namespace kavro::engine
