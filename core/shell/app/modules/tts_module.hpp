#pragma once

#include <string_view>

#include "core/common/json.hpp"
#include "core/engine/tts_settings.hpp"
#include "core/shell/app/page_module.hpp"

namespace kavro::shell::app {

// The `tts` page: the desktop speech settings (stored and handed to the engine on every change)
// and the speech test.
class TtsModule final : public PageModule {
 public:
  explicit TtsModule(Application& app);

  [[nodiscard]] bool ownsPage(std::string_view pageId) const override;
  [[nodiscard]] Json buildView(std::string_view pageId) override;
  bool handleIntent(server::ClientId client, std::string_view name, const Json& args) override;
  void reloadStored() override;

  // "Test TTS": queues the speech test rule; false when the engine refused it (or speech is off).
  bool test();

  [[nodiscard]] const engine::TtsSettings& settings() const { return settings_.settings(); }

 private:
  void chooseVoice(const Json& value);

  Application& app_;
  engine::TtsSettingsController settings_;
};

}  // namespace kavro::shell::app
