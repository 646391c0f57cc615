#pragma once

#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/shell/app/feature.hpp"

namespace kavro::shell::app {

// The `live-capture` page: the service's TikTok capture (start, stop, refresh, its figures) and
// the live snapshot the service keeps (figures, top supporters, activity, comments).
class LiveCaptureFeature final : public Feature {
 public:
  explicit LiveCaptureFeature(FeatureContext& context) : context_(context) {}

  [[nodiscard]] std::vector<std::string_view> pages() const override { return {"live-capture"}; }
  [[nodiscard]] Json buildPage(std::string_view pageId) override;
  void addIntents(IntentTable& table) override;

 private:
  [[nodiscard]] Json captureCard() const;
  [[nodiscard]] Json snapshotCard() const;

  FeatureContext& context_;
};

}  // namespace kavro::shell::app
