#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/service/service_client.hpp"
#include "core/shell/app/feature.hpp"

namespace kavro::shell::app {

// The account settings page: a draft of the creator's account profile and preferences, saved to
// the service as the feature "settings.account", then a fresh sync applied. The backup card and
// the local tools use the sync feature's settings export and import.
class SettingsFeature final : public Feature {
 public:
  explicit SettingsFeature(FeatureContext& context) : context_(context) {}

  [[nodiscard]] std::vector<std::string_view> pages() const override { return {"settings"}; }
  [[nodiscard]] Json buildPage(std::string_view pageId) override;
  void addIntents(IntentTable& table) override;
  void stop() override { alive_.reset(); }

  [[nodiscard]] const Json& draft();
  [[nodiscard]] bool saving() const { return saving_; }
  // Sends the draft; a save, a sign-in or a manual sync under way makes this do nothing.
  void save();

 private:
  // Replaces the draft when the synced record differs from the one it was made from.
  void refresh();
  void fetchAndApply(std::string origin, service::ServerSession signedIn);
  [[nodiscard]] bool sameSession(const std::string& token) const;
  void failed(std::string text);
  void finished();

  FeatureContext& context_;
  Json syncedSeen_;  // the synced account the draft was made from
  Json draft_;
  bool saving_ = false;
  std::string error_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kavro::shell::app
