#include "core/engine/rules_controller.hpp"

#include <algorithm>

#include "core/common/value.hpp"
#include "core/engine/engine_logs.hpp"

namespace kavro::engine {

ActionRulesController::ActionRulesController(store::KeyValueStore& store, ActionEngine& engine,
                                             records::LogStore& logs)
    : store_(store),
      engine_(engine),
      logs_(logs),
      config_(normalizeActionsConfig(defaultActionsConfig())) {}

ActionRulesController::~ActionRulesController() {
  flushStore();
}

void ActionRulesController::load() {
  config_ = loadActionsConfig(store_, gifts_);
  activeScreen_ = loadActiveScreen(store_);
  paused_ = loadLocalActionsPaused(store_);
  engine_.setScreen(activeScreen_);
  handToEngine();
}

void ActionRulesController::handToEngine() {
  engine_.updateConfig(config_, allEnabledOf(config_) && !paused_);
}

void ActionRulesController::applyActionsConfig(const Json& value) {
  Json normalized = normalizeActionsConfig(value, gifts_);
  // Every sync brings the whole rule set back; an unchanged one is neither re-prepared nor
  // rewritten (both cost far more than the comparison).
  if (normalized == config_) return;
  config_ = std::move(normalized);
  handToEngine();
  storeActionsConfig(store_, config_);
  storePending_ = false;
}

void ActionRulesController::pushActionRules(const Json& value) {
  if (!publisher_ || !publisher_->hasSession()) return;
  publish(normalizeActionsConfig(value, gifts_));
}

void ActionRulesController::pushCurrentRules() {
  if (!publisher_ || !publisher_->hasSession()) return;
  publish(config_);
}

void ActionRulesController::publish(ActionsConfig normalized) {
  // One save at a time: two saves in flight may reach the service in either order, and the
  // older set arriving last would win. Edits made meanwhile collapse into one save of the
  // newest set, sent when the current one is answered.
  if (saving_) {
    queued_ = std::move(normalized);
    return;
  }
  saving_ = true;
  std::size_t count = normalized["rules"].size();
  std::weak_ptr<int> alive = alive_;
  publisher_->saveActionRules(normalized, [this, alive, count](std::optional<std::string> error) {
    if (alive.expired()) return;
    saving_ = false;
    if (!error) {
      writeLogQuietly(logs_, "info", "action-engine", "Action rules synced to the web dashboard.",
                      Json{{"rules", count}});
    } else {
      // The local rule set stays as applied; the next sync brings the service's copy.
      writeLogQuietly(logs_, "warning", "action-engine",
                      "Action rules saved locally, but server sync failed.",
                      Json{{"error", *error}});
    }
    if (queued_) {
      ActionsConfig next = std::move(*queued_);
      queued_.reset();
      if (publisher_ && publisher_->hasSession()) publish(std::move(next));
    }
  });
}

void ActionRulesController::putRule(const Json& rule, bool withDefaultScreens) {
  if (!rule.is_object()) return;
  Json normalized = normalizeActionRule(rule, gifts_);
  Json& rules = config_["rules"];
  if (!rules.is_array()) rules = Json::array();
  // Ids are compared as text wherever a rule is addressed (normalised rules carry text ids).
  const std::string id = common::textField(normalized, "id");
  auto same = std::find_if(rules.begin(), rules.end(), [&id](const Json& entry) {
    return common::textField(entry, "id") == id;
  });
  if (same != rules.end()) {
    *same = std::move(normalized);
  } else {
    rules.insert(rules.begin(), std::move(normalized));
  }
  Json& screens = config_["screens"];
  if (withDefaultScreens && (!screens.is_array() || screens.empty())) {
    screens = normalizeActionsConfig(Json{{"screens", defaultScreens()}})["screens"];
  }
  editApplied();
}

bool ActionRulesController::removeRule(std::string_view ruleId) {
  Json& rules = config_["rules"];
  if (!rules.is_array()) return false;
  if (ruleId.empty()) return false;
  auto same = std::find_if(rules.begin(), rules.end(), [ruleId](const Json& entry) {
    return common::textField(entry, "id") == ruleId;
  });
  if (same == rules.end()) return false;
  rules.erase(same);
  editApplied();
  return true;
}

void ActionRulesController::editApplied() {
  handToEngine();
  if (storePending_) return;
  storePending_ = true;
  std::weak_ptr<int> alive = alive_;
  engine_.scheduler().post([this, alive] {
    if (!alive.expired()) flushStore();
  });
}

void ActionRulesController::flushStore() {
  if (!storePending_) return;
  storePending_ = false;
  storeActionsConfig(store_, config_);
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
