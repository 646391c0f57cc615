#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/shell/app/feature.hpp"
#include "core/shell/features/overview/readiness.hpp"
#include "core/shell/frame/frame.hpp"

namespace kavro::shell::app {

// What the readiness figures read of other features; each may be empty (reads as "not yet").
struct ReadinessProbes {
  std::function<ObsIndicator()> obs;
  std::function<std::size_t()> assetCount;
  std::function<bool()> ttsEnabled;
  std::function<std::string()> releaseStatus;
};

// The pages that tell whether this PC is ready for a live: `overview` (hero with the next step,
// counters, setup checklist, recent lives, top supporter), `core`, and the read-only
// `creator-setup` and `tiktok-readiness` views of what the service synchronises.
class OverviewFeature final : public Feature {
 public:
  OverviewFeature(FeatureContext& context, ReadinessProbes probes)
      : context_(context), probes_(std::move(probes)) {}

  [[nodiscard]] std::vector<std::string_view> pages() const override {
    return {"overview", "core", "creator-setup", "tiktok-readiness"};
  }
  [[nodiscard]] Json buildPage(std::string_view pageId) override;

  // The checklist's inputs as the application has them now.
  [[nodiscard]] ReadinessInputs readinessInputs() const;

 private:
  [[nodiscard]] Json overviewPage() const;
  [[nodiscard]] Json heroView(const LiveSummary& summary) const;
  [[nodiscard]] Json setupView() const;
  [[nodiscard]] Json recentLivesView() const;
  [[nodiscard]] Json supporterView() const;

  FeatureContext& context_;
  ReadinessProbes probes_;
};

}  // namespace kavro::shell::app
