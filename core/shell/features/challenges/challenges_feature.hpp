#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/shell/app/feature.hpp"
#include "core/shell/app/mirror_kit.hpp"

namespace kavro::shell::app {

// The challenge widgets page: the synced challenge settings over their defaults, the four
// widgets with their previews, links and alternate links.
class ChallengesFeature final : public Feature {
 public:
  explicit ChallengesFeature(FeatureContext& context) : context_(context), actions_(context) {}

  [[nodiscard]] std::vector<std::string_view> pages() const override { return {"challenges"}; }
  [[nodiscard]] Json buildPage(std::string_view pageId) override;
  void addIntents(IntentTable& table) override;
  void stop() override { actions_.stop(); }

 private:
  [[nodiscard]] Json settings();

  FeatureContext& context_;
  mirror::MirrorActions actions_;
  std::string selected_ = "coins";
};

}  // namespace kavro::shell::app
