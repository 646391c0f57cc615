#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/service/release.hpp"
#include "core/shell/app/page_module.hpp"

namespace kavro::shell::app {

// The manifest's platform entry of this build ("windows-x86_64" on Windows), used until the host
// reports its own platform and architecture.
std::string buildPlatformKey();

// The `release` page: the installed and published versions, the native bridges, the release
// check and the hand-over of an installation to the host's updater.
class ReleaseModule final : public PageModule {
 public:
  explicit ReleaseModule(Application& app);

  [[nodiscard]] bool ownsPage(std::string_view pageId) const override;
  [[nodiscard]] Json buildView(std::string_view pageId) override;
  bool handleIntent(server::ClientId client, std::string_view name, const Json& args) override;
  void stop() override;

  void checkRelease();
  void installRelease();

  [[nodiscard]] const service::ReleaseState& state() const { return checker_->state(); }

 private:
  // The platform entry: the host's platform and arch once known, else the build's.
  [[nodiscard]] std::string platformKey() const;

  Application& app_;
  std::unique_ptr<service::ReleaseChecker> checker_;
  bool stopped_ = false;
};

}  // namespace kavro::shell::app
