#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/shell/app/feature.hpp"
#include "core/shell/app/mirror_kit.hpp"
#include "core/shell/features/community/community_pages.hpp"

namespace kavro::shell::app {

// Who supports the creator and how the lives went (rankings and top, supporters, analytics), and
// the community settings mirrored from the web dashboard (comments, bot replies, loyalty) with
// their widget links, previews and the local test of the auto replies.
class CommunityFeature final : public Feature {
 public:
  explicit CommunityFeature(FeatureContext& context) : context_(context), actions_(context) {}

  [[nodiscard]] std::vector<std::string_view> pages() const override;
  [[nodiscard]] Json buildPage(std::string_view pageId) override;
  void addIntents(IntentTable& table) override;
  void stop() override { actions_.stop(); }

 private:
  [[nodiscard]] community::PageInputs inputs();

  FeatureContext& context_;
  mirror::MirrorActions actions_;
  std::string selectedSession_;
  std::string commentsLink_ = "chat";
  std::string loyaltyLink_ = "store";
  std::string botTest_ = "!discord";
};

}  // namespace kavro::shell::app
