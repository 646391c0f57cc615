#pragma once

#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/shell/app/feature.hpp"

namespace kavro::shell::app {

class ArchivePanel;

// The `web-dashboard` hub: every web dashboard module grouped, each opened here when the app has
// the page, else on the web; the live archive browser drawn in its place.
class WebDashboardFeature final : public Feature {
 public:
  WebDashboardFeature(FeatureContext& context, ArchivePanel& archive)
      : context_(context), archive_(archive) {}

  [[nodiscard]] std::vector<std::string_view> pages() const override { return {"web-dashboard"}; }
  [[nodiscard]] Json buildPage(std::string_view pageId) override;

 private:
  [[nodiscard]] Json quickStart() const;

  FeatureContext& context_;
  ArchivePanel& archive_;
};

}  // namespace kavro::shell::app
