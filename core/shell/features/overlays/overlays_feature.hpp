#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/shell/app/feature.hpp"
#include "core/shell/app/mirror_kit.hpp"
#include "core/shell/features/overlays/overlay_pages.hpp"

namespace kavro::shell::app {

// The overlay studio, the three alert pages, the goals and the effects pages: the creator's
// overlay settings from the web dashboard over their defaults, with the widget links, previews
// and copies. Also answers the copies of the web dashboard hub's widget links panel.
class OverlaysFeature final : public Feature {
 public:
  explicit OverlaysFeature(FeatureContext& context) : context_(context), actions_(context) {}

  [[nodiscard]] std::vector<std::string_view> pages() const override;
  [[nodiscard]] Json buildPage(std::string_view pageId) override;
  void addIntents(IntentTable& table) override;
  void pageShown(std::string_view pageId) override;
  void stop() override { actions_.stop(); }

 private:
  [[nodiscard]] overlays::PageInputs inputs();

  FeatureContext& context_;
  mirror::MirrorActions actions_;
  std::string alertKind_ = "gift";
  std::string effectType_ = "burst";
};

}  // namespace kavro::shell::app
