#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/assets/asset_library.hpp"
#include "core/common/json.hpp"
#include "core/shell/app/page_module.hpp"

namespace kavro::shell::app {

// The `assets` page: the local asset library with its form, tests and "Use in draft". It also
// gives the demo rules their first sound and picture.
class AssetsModule final : public PageModule, private assets::AssetLibraryHost {
 public:
  explicit AssetsModule(Application& app);
  ~AssetsModule() override;

  [[nodiscard]] bool ownsPage(std::string_view pageId) const override;
  [[nodiscard]] Json buildView(std::string_view pageId) override;
  bool handleIntent(server::ClientId client, std::string_view name, const Json& args) override;
  void reloadStored() override;
  void stop() override;

  [[nodiscard]] assets::AssetLibrary& library() { return *library_; }
  // The rule editor's draft as "Use in draft" left it. The editor takes it over when it opens.
  [[nodiscard]] Json& ruleDraft() { return draft_; }

 private:
  // --- assets::AssetLibraryHost ---
  void setStatusMessage(std::string text) override;
  void publishOverlay(const Json& record) override;
  [[nodiscard]] std::string mediaLink(std::string_view reference) const override;
  void changed() override;

  Application& app_;
  std::unique_ptr<assets::AssetLibrary> library_;
  Json draft_ = Json::object();
  bool stopped_ = false;
};

}  // namespace kavro::shell::app
