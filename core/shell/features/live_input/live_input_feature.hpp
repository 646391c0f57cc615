#pragma once

#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/engine/events.hpp"
#include "core/shell/app/feature.hpp"

namespace kavro::shell::app {

// The manual simulator's fields, as the live input feature publishes them to the pages that send
// test events with them.
class SimulatorSource {
 public:
  virtual ~SimulatorSource() = default;
  [[nodiscard]] virtual const engine::SimulatorForm& simulator() const = 0;
};

// The `live-input` page: the live token, start and stop of the live snapshot input, its figures,
// the manual simulator and the recent live events.
class LiveInputFeature final : public Feature, public SimulatorSource {
 public:
  explicit LiveInputFeature(FeatureContext& context) : context_(context) {}

  [[nodiscard]] std::vector<std::string_view> pages() const override { return {"live-input"}; }
  [[nodiscard]] Json buildPage(std::string_view pageId) override;
  void addIntents(IntentTable& table) override;
  void addBackup(records::SettingsBackupInputs& in) override;
  void restoreBackup(const records::RestoredSettings& restored) override;
  void addRuntimeSummary(Json& details) override;

  [[nodiscard]] const engine::SimulatorForm& simulator() const override { return simulator_; }
  // Feeds the simulator's event to the engine (not counted in the live session).
  void simulateLiveEvent();

 private:
  // Applies one simulator field edit; a refusal text when the value does not fit the field.
  [[nodiscard]] IntentResult setSimulatorField(const std::string& field, const Json& value);

  FeatureContext& context_;
  engine::SimulatorForm simulator_;
};

}  // namespace kavro::shell::app
