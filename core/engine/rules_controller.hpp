#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/engine/action_engine.hpp"
#include "core/engine/records.hpp"
#include "core/records/log_store.hpp"
#include "core/store/store.hpp"

namespace kavro::engine {

// Saves the rule set to the service. Plugged in by the service client; until then rule sets
// stay local.
class RuleSetPublisher {
 public:
  using Done = std::function<void(std::optional<std::string> error)>;
  virtual ~RuleSetPublisher() = default;
  // Whether a service session exists; without one nothing is sent.
  [[nodiscard]] virtual bool hasSession() const = 0;
  // Saves the rule set as the feature "actions.rules". `done` runs once, on the core thread:
  // no value on success, else the failure's message.
  virtual void saveActionRules(const ActionsConfig& config, Done done) = 0;
};

// Owns the current rule set, the local pause flag and the active screen: stores each change and
// hands the engine the rule set (with the pause folded into allEnabled) and the screen.
class ActionRulesController {
 public:
  ActionRulesController(store::KeyValueStore& store, ActionEngine& engine, records::LogStore& logs);
  // Writes a rule set still waiting to be stored.
  ~ActionRulesController();
  ActionRulesController(const ActionRulesController&) = delete;
  ActionRulesController& operator=(const ActionRulesController&) = delete;

  void setGiftPictureLookup(GiftPictureLookup lookup) { gifts_ = std::move(lookup); }
  void setAssetUrlLookup(AssetUrlLookup lookup) { assets_ = std::move(lookup); }
  void setPublisher(std::shared_ptr<RuleSetPublisher> publisher) {
    publisher_ = std::move(publisher);
  }

  // Start-up: reads the rule set, the active screen and the pause flag once, then hands the
  // engine the screen and the rule set.
  void load();

  // Normalises the value, makes it the current rule set, hands it to the engine and stores it.
  void applyActionsConfig(const Json& value);
  // Saves the rule set to the service when a session exists, logging the outcome. Saves go one
  // at a time: a set pushed while one is in flight waits, and only the newest waiting set is sent.
  void pushActionRules(const Json& value);
  // "Load demo rules": applies and pushes the demo rule set.
  void loadDemoRules();

  // Local edits of one rule (the rule editor). The result equals applyActionsConfig of the edited
  // set, but only the edited rule is normalised and prepared again. putRule replaces the rule
  // with the same id in place, or else puts it first; with `defaultScreens` a set without screens
  // gets the default screens. removeRule returns false when no rule has the id.
  void putRule(const Json& rule, bool defaultScreens = true);
  bool removeRule(std::string_view ruleId);
  // pushActionRules of the current rule set, which is normalised already.
  void pushCurrentRules();

  // Both store the new value and tell the engine, only when the value changes.
  void setPaused(bool paused);
  void setActiveScreen(const Json& value);

  [[nodiscard]] const ActionsConfig& config() const { return config_; }
  [[nodiscard]] bool paused() const { return paused_; }
  [[nodiscard]] std::int64_t activeScreen() const { return activeScreen_; }

 private:
  void handToEngine();
  void publish(ActionsConfig normalized);
  // After a local edit: the engine gets the current set at once, the store right after the
  // current task (serialising a large set costs more than the edit itself; a burst of edits
  // writes once).
  void editApplied();
  void flushStore();

  store::KeyValueStore& store_;
  ActionEngine& engine_;
  records::LogStore& logs_;
  GiftPictureLookup gifts_;
  AssetUrlLookup assets_;
  std::shared_ptr<RuleSetPublisher> publisher_;
  ActionsConfig config_;
  bool paused_ = false;
  std::int64_t activeScreen_ = 1;
  bool storePending_ = false;
  // A save to the service is in flight; `queued_` is the newest set edited meanwhile.
  bool saving_ = false;
  std::optional<ActionsConfig> queued_;
  // Service replies that arrive after the controller is gone are dropped.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kavro::engine
