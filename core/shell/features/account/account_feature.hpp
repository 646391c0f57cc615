#pragma once

#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/shell/app/feature.hpp"

namespace kavro::shell::app {

// The `account` page: the signed-in connection with sign-out, and the runtime status this PC
// reports (status buttons, status message, sync now).
class AccountFeature final : public Feature {
 public:
  explicit AccountFeature(FeatureContext& context) : context_(context) {}

  [[nodiscard]] std::vector<std::string_view> pages() const override { return {"account"}; }
  [[nodiscard]] Json buildPage(std::string_view pageId) override;
  void addIntents(IntentTable& table) override;

 private:
  FeatureContext& context_;
};

}  // namespace kavro::shell::app
