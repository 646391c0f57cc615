#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/engine/tts_settings.hpp"
#include "core/shell/app/feature.hpp"

namespace kavro::shell::app {

// The `tts` page: the desktop speech settings (stored and handed to the engine on every change)
// and the speech test.
class TtsFeature final : public Feature {
 public:
  explicit TtsFeature(FeatureContext& context);

  [[nodiscard]] std::vector<std::string_view> pages() const override { return {"tts"}; }
  [[nodiscard]] Json buildPage(std::string_view pageId) override;
  void addIntents(IntentTable& table) override;
  void addDiagnostics(records::DiagnosticsInputs& in) override;
  void addBackup(records::SettingsBackupInputs& in) override;
  void restoreBackup(const records::RestoredSettings& restored) override;

  // "Test TTS": queues the speech test rule; false when the engine refused it (or speech is off).
  bool test();

  [[nodiscard]] const engine::TtsSettings& settings() const { return settings_.settings(); }

 private:
  void chooseVoice(const std::string& uri);

  FeatureContext& context_;
  engine::TtsSettingsController settings_;
};

}  // namespace kavro::shell::app
