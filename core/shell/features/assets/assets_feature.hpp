#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/assets/asset_library.hpp"
#include "core/common/json.hpp"
#include "core/shell/app/feature.hpp"

namespace kavro::shell::app {

// The `assets` page: the local asset library with its form, tests and "Use in draft". It also
// gives the demo rules their first sound and picture.
class AssetsFeature final : public Feature, private assets::AssetLibraryHost {
 public:
  explicit AssetsFeature(FeatureContext& context);
  ~AssetsFeature() override;

  [[nodiscard]] std::vector<std::string_view> pages() const override { return {"assets"}; }
  [[nodiscard]] Json buildPage(std::string_view pageId) override;
  void addIntents(IntentTable& table) override;
  void stop() override;
  void addDiagnostics(records::DiagnosticsInputs& in) override;
  void addBackup(records::SettingsBackupInputs& in) override;
  void restoreBackup(const records::RestoredSettings& restored) override;
  void addRuntimeSummary(Json& details) override;

  [[nodiscard]] assets::AssetLibrary& library() { return *library_; }
  // The rule editor's draft as "Use in draft" left it. The editor takes it over when it opens.
  [[nodiscard]] Json& ruleDraft() { return draft_; }

 private:
  // --- assets::AssetLibraryHost ---
  void setStatusMessage(std::string text) override;
  void setFailureMessage(std::string text) override;
  void publishOverlay(const Json& record) override;
  [[nodiscard]] std::string mediaLink(std::string_view reference) const override;
  void changed() override;

  FeatureContext& context_;
  std::unique_ptr<assets::AssetLibrary> library_;
  Json draft_ = Json::object();
  bool stopped_ = false;
};

}  // namespace kavro::shell::app
