#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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
  // Where "Use in draft" hands an asset: the rule editor, once it exists.
  using DraftUse = std::function<void(const assets::LocalAsset&)>;
  void setDraftUse(DraftUse use) { draftUse_ = std::move(use); }
  // The draft "Use in draft" fills while no editor takes the asset.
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
  DraftUse draftUse_;
  bool stopped_ = false;
};

}  // namespace kavro::shell::app
