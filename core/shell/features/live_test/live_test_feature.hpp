#pragma once

#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/shell/app/feature.hpp"

namespace kavro::shell::app {

class SimulatorSource;

// The `live-test` page: test events sent through the service's live pipeline (gift, likes,
// follow, reset) with the simulator's fields, and the snapshot they land in.
class LiveTestFeature final : public Feature {
 public:
  LiveTestFeature(FeatureContext& context, const SimulatorSource& simulator)
      : context_(context), simulator_(simulator) {}

  [[nodiscard]] std::vector<std::string_view> pages() const override { return {"live-test"}; }
  [[nodiscard]] Json buildPage(std::string_view pageId) override;
  void addIntents(IntentTable& table) override;

 private:
  FeatureContext& context_;
  const SimulatorSource& simulator_;
};

}  // namespace kavro::shell::app
