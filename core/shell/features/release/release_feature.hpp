#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/service/release.hpp"
#include "core/shell/app/feature.hpp"

namespace kavro::shell::app {

// The manifest's platform entry of this build ("windows-x86_64" on Windows), used until the host
// reports its own platform and architecture.
std::string buildPlatformKey();

// The `release` page: the installed and published versions, the native bridges, the release
// check and the hand-over of an installation to the host's updater.
class ReleaseFeature final : public Feature {
 public:
  explicit ReleaseFeature(FeatureContext& context);

  [[nodiscard]] std::vector<std::string_view> pages() const override { return {"release"}; }
  [[nodiscard]] Json buildPage(std::string_view pageId) override;
  void addIntents(IntentTable& table) override;
  void stop() override;
  void addDiagnostics(records::DiagnosticsInputs& in) override { in.release = state().toJson(); }

  void checkRelease();
  void installRelease();

  [[nodiscard]] const service::ReleaseState& state() const { return checker_->state(); }

 private:
  // The platform entry: the host's platform and arch once known, else the build's.
  [[nodiscard]] std::string platformKey() const;

  FeatureContext& context_;
  std::unique_ptr<service::ReleaseChecker> checker_;
  bool stopped_ = false;
};

}  // namespace kavro::shell::app
