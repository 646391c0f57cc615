#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/shell/app/feature.hpp"
#include "core/shell/app/mirror_kit.hpp"

namespace kavro::shell::app {

// The social widget page: the synced social settings, a local draft of them that the quick
// controls change (never saved or sent), the preview card, the four designs and their links.
class SocialFeature final : public Feature {
 public:
  explicit SocialFeature(FeatureContext& context) : context_(context), actions_(context) {}

  [[nodiscard]] std::vector<std::string_view> pages() const override { return {"social"}; }
  [[nodiscard]] Json buildPage(std::string_view pageId) override;
  void addIntents(IntentTable& table) override;
  void stop() override { actions_.stop(); }

  // The draft as the page shows it (brought up to date with the sync document first).
  [[nodiscard]] const Json& draft();

 private:
  // Replaces the draft when the synced record differs from the one it was made from.
  void refresh();
  void edited();

  FeatureContext& context_;
  mirror::MirrorActions actions_;
  // The synced record the draft was made from; a different one replaces the draft.
  Json syncedSeen_ = Json::object();
  Json draft_;
  std::string design_ = "current";
};

}  // namespace kavro::shell::app
