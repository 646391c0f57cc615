// The application hands the built-in gift list to the rule set at start, so stored rules that
// name a gift but carry no picture get the catalogue's picture.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/gifts/gift_catalog.hpp"
#include "core/records/log_store.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/service/credential_store.hpp"
#include "core/service/http.hpp"
#include "core/shell/app/application.hpp"
#include "core/store/keys.hpp"
#include "core/store/store.hpp"

namespace kavro {
namespace {

class QuietSender final : public server::ControlSender {
 public:
  void send(server::ClientId, const Json&) override {}
  void broadcast(const Json&) override {}
  void publishOverlay(const Json&) override {}
};

// Nothing is signed in, so nothing should be sent; anything that is gets a transport failure.
class OfflineHttp final : public service::HttpClient {
 public:
  void send(service::HttpRequest, std::function<void(service::HttpResult)> done) override {
    service::HttpResult result;
    result.error = "offline";
    done(std::move(result));
  }
};

TEST(GiftCatalogWiring, StoredRulesGetGiftPicturesAtStart) {
  store::MemoryStore store;
  Json stored = {{"rules", Json::array({{{"id", "r1"}, {"giftName", " rose "}},
                                        {{"id", "r2"}, {"giftName", "Party On&On"}},
                                        {{"id", "r3"},
                                         {"giftName", "Lion"},
                                         {"giftImageUrl", "https://cdn.example/lion.png"}}})}};
  store.set(store::keys::kActionsConfig, stored.dump());
  runtime::ManualScheduler scheduler;
  records::LogStore logs(store, scheduler, [] { return std::string("win-test"); });
  QuietSender sender;
  OfflineHttp http;
  service::MemoryCredentialStore secrets;
  shell::app::Application app(scheduler, store, logs, sender, nullptr,
                              "http://127.0.0.1:47800/?overlay=1");
  shell::app::ServiceDeps deps;
  deps.http = &http;
  deps.secrets = &secrets;
  app.attachService(deps);
  app.start();

  const Json& rules = app.engine().rules().config()["rules"];
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0]["giftImageUrl"], gifts::giftBadgeImageUrl("Rose", 1));
  EXPECT_EQ(rules[1]["giftImageUrl"], "/assets/tiktok-gifts/ae/party-on-and-on.webp");
  EXPECT_EQ(rules[2]["giftImageUrl"], "https://cdn.example/lion.png");
  app.stop();
}

}  // namespace
}  // namespace kavro
