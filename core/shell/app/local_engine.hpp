#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/common/json.hpp"
#include "core/common/time.hpp"
#include "core/engine/action_engine.hpp"
#include "core/engine/live_feed.hpp"
#include "core/engine/rules_controller.hpp"
#include "core/i18n/localisation.hpp"
#include "core/outputs/view_ports.hpp"
#include "core/records/log_store.hpp"
#include "core/runtime/native_bridge.hpp"
#include "core/runtime/scheduler.hpp"
#include "core/service/http.hpp"
#include "core/store/store.hpp"

namespace kavro::shell::app {

// What the frame needs from the action engine's latest snapshot.
struct EngineSummary {
  std::uint64_t failed = 0;
  bool busy = false;  // a job runs or waits
  std::string lastMessage;
  Json overlay = nullptr;  // the engine's current overlay record, or null
  common::EpochMs overlayAt = 0;
};

// The local action engine of the runtime as the features use it: the engine, its rule set (with
// the active screen and the safety pause), the live feed that hands events to it, and the outputs
// that carry its jobs out. Core thread only.
class LocalEngine {
 public:
  LocalEngine(runtime::Scheduler& scheduler, store::KeyValueStore& store, records::LogStore& logs,
              const i18n::Translator& translator);
  ~LocalEngine();
  LocalEngine(const LocalEngine&) = delete;
  LocalEngine& operator=(const LocalEngine&) = delete;

  // The executor: sound and speech in the primary view, keys through the desktop keyboard,
  // control commands over `sendHttp`, local media as links.
  void makeOutputs(
      outputs::ViewEffects view, runtime::NativeBridge* bridge,
      std::function<void(service::HttpRequest, std::function<void(service::HttpResult)>)> sendHttp,
      std::function<std::string(std::string_view)> linkMedia);
  // Where control commands go: the service origin and widget token in use when a job starts.
  void setControlTargetSource(std::function<std::optional<engine::ControlTarget>()> source) {
    controlTarget_ = std::move(source);
  }
  // Called after every snapshot with the summary, and once more when the overlay changed.
  void setListener(std::function<void(bool overlayChanged)> listener) {
    listener_ = std::move(listener);
  }

  // The rule set, the active screen and the pause flag from the store.
  void load();
  void start();
  void stop();

  [[nodiscard]] engine::ActionEngine& engine() { return engine_; }
  [[nodiscard]] const engine::ActionEngine& engine() const { return engine_; }
  [[nodiscard]] engine::ActionRulesController& rules() { return rules_; }
  [[nodiscard]] const engine::ActionRulesController& rules() const { return rules_; }
  [[nodiscard]] engine::LiveFeed& feed() { return feed_; }
  [[nodiscard]] const EngineSummary& summary() const { return summary_; }
  // The {queue, completed, dropped, failed, activeRule?, rules} part of the heartbeat details.
  [[nodiscard]] Json runtimeSummary() const;

 private:
  void onSnapshot(const engine::EngineSnapshot& snapshot);

  runtime::Scheduler& scheduler_;
  records::LogStore& logs_;
  engine::ActionEngine engine_;
  engine::ActionRulesController rules_;
  engine::LiveFeed feed_;
  EngineSummary summary_;
  std::shared_ptr<const engine::OverlayRecord> overlay_;
  std::function<std::optional<engine::ControlTarget>()> controlTarget_;
  std::function<void(bool)> listener_;
  engine::ActionEngine::Remover snapshotSubscription_;
  engine::ActionEngine::Remover failureLogging_;
};

}  // namespace kavro::shell::app
