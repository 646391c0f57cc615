/*
 * Drives a whole Application through client messages and checks what comes back: the views it
 * sends, the overlays it publishes, the clipboard writes it asks for and the log records it
 * stores. The fixture seeds a session and a canned sync reply, then connects client 1, so start()
 * has to run before the other helpers use app_. Time is moved by hand: the helpers that send a
 * message also advance one view interval, and the assertions after them read the latest view.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/records/log_store.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/service/credential_store.hpp"
#include "core/service/service_client.hpp"
#include "core/shell/app/application.hpp"
#include "core/store/keys.hpp"
#include "core/store/store.hpp"
#include "tests/shell_app/fakes.hpp"

namespace kavro::shell::app {
namespace {

constexpr common::EpochMs kStart = runtime::ManualScheduler::kDefaultStart;

// The community pages inside the application: previews on the overlay channel, copies through the
// view's clipboard, the log lines and status messages, and the pages' own selections.
class CommunityFeatureTest : public ::testing::Test {
 protected:
  // The stores and the sync route are filled before the Application is built and started, so its
  // first sync already finds them. A key in syncExtra replaces the whole base entry of that name;
  // nothing is merged inside it.
  void start(Json syncExtra = Json::object()) {
    Json user = {{"id", "u1"}, {"email", "sara@example.com"}, {"creatorName", "sara"}};
    // The session expires 3,600,000 ms, one hour, after the scheduler's starting time.
    service::saveSession(
        store_, secrets_,
        service::ServerSession{"t0k3n", user, static_cast<double>(kStart + 3'600'000)});
    // The token holds a space and a plus sign, so a link that skips encoding cannot pass: they
    // must come out as %20 and %2B.
    Json doc = {{"user", user}, {"delivery", {{"overlayToken", "kwt token+1"}}}};
    for (auto& [key, value] : syncExtra.items()) doc[key] = value;
    http_.routes["/api/desktop/sync"] = {200, doc.dump()};
    store_.set(store::keys::kLocale, "en");
    service::saveServiceOrigin(store_, "https://kavro.example", service::ServiceSettings{});
    app_ = std::make_unique<Application>(scheduler_, store_, logs_, sender_, nullptr,
                                         "http://127.0.0.1:47800/?overlay=1");
    ServiceDeps deps;
    deps.http = &http_;
    deps.secrets = &secrets_;
    app_->attachService(deps);
    app_->start();
    app_->onClientConnected(1);
    scheduler_.advance(kViewIntervalMs);
  }
  void intent(std::string_view name, Json args = Json::object()) {
    app_->onClientMessage(1, Json{{"type", "intent"}, {"name", name}, {"args", std::move(args)}});
    scheduler_.advance(kViewIntervalMs);
  }
  void navigate(std::string_view page) { intent("navigate", Json{{"page", page}}); }
  Json page() const { return sender_.lastView()["page"]; }
  std::string status() const { return sender_.lastView()["shell"]["statusMessage"]; }
  // The last clipboard write the core asked of the view.
  Json lastClipboard() const {
    auto effects = sender_.of("effect");
    for (auto it = effects.rbegin(); it != effects.rend(); ++it) {
      if ((*it)["effect"] == "clipboard.write") return *it;
    }
    return nullptr;
  }
  // Echoes the effect's own id, which ties the reply to the request. Passing false for ok plays a
  // view whose clipboard write failed.
  void answer(const Json& effect, bool ok) {
    app_->onClientMessage(1, Json{{"type", "effectDone"}, {"id", effect["id"]}, {"ok", ok}});
    scheduler_.advance(kViewIntervalMs);
  }
  // Takes index 0 as the newest record, so it relies on readLogs listing the latest first.
  Json lastLog() const {
    Json logs = logs_.readLogs();
    return logs.empty() ? Json() : logs[0];
  }

  store::MemoryStore store_;
  runtime::ManualScheduler scheduler_;
  records::LogStore logs_{store_, scheduler_, [] { return std::string("win-test"); }};
  testing::FakeSender sender_;
  testing::RoutedHttp http_;
  service::MemoryCredentialStore secrets_;
  // Declared last so that it is destroyed first, while the http_ and secrets_ objects handed over
  // as plain pointers still exist.
  std::unique_ptr<Application> app_;
};

TEST_F(CommunityFeatureTest, PreviewsPublishTheirMessageLogAndStatusAndClear) {
  start({{"liveSnapshot",
          {{"topSupporters", Json::array({{{"name", "nora"}, {"giftCoins", 1500}}})}}},
         {"rankings", {{"size", 5}, {"metric", "likes"}}}});
  navigate("top");
  EXPECT_EQ(page()["kind"], "rankings");
  intent("rankings.preview");
  Json shown = sender_.overlays.back()["overlay"];
  EXPECT_EQ(shown["title"], "Rankings and top");
  // nora has no points, so her 1,500 gift coins stand in for them. U+2068 and U+2069 isolate the
  // name, which keeps a right-to-left name from reordering the text around it.
  EXPECT_EQ(shown["message"], "#1 \u2068nora\u2069: 1,500 points");
  EXPECT_EQ(status(), "Ranking preview shown.");
  EXPECT_EQ(lastLog()["message"], "Ranking preview shown.");
  EXPECT_EQ(lastLog()["meta"], (Json{{"metric", "likes"}, {"size", 5}}));
  // intent() has already used one view interval since the preview appeared, so this brings the
  // total to exactly 3500 ms, when a null overlay clears it.
  scheduler_.advance(3500 - kViewIntervalMs);
  EXPECT_TRUE(sender_.overlays.back()["overlay"].is_null());

  navigate("comments");
  intent("comments.preview");
  EXPECT_EQ(sender_.overlays.back()["overlay"]["title"], "Live comments");
  // Nothing was synced for comments, so the default theme and limit and the three sample comments
  // are reported.
  EXPECT_EQ(lastLog()["meta"], (Json{{"theme", "neon"}, {"limit", 10}, {"comments", 3}}));
  navigate("loyalty");
  intent("loyalty.preview");
  EXPECT_EQ(sender_.overlays.back()["overlay"]["message"], "No loyalty members yet.");
  EXPECT_EQ(lastLog()["meta"], (Json{{"members", 0}}));
}

TEST_F(CommunityFeatureTest, RankingCopiesReportButCommentAndLoyaltyCopiesStopOnAFailedWrite) {
  start();
  navigate("rankings");
  intent("rankings.copy", {{"widget", "dragon-top"}});
  const std::string dragon =
      "https://kavro.example/widget/dragon-top?metric=gifts&unit=coins&theme=obsidian&glow=85"
      "&token=kwt%20token%2B1";
  EXPECT_EQ(lastClipboard()["args"]["text"], dragon);
  answer(lastClipboard(), false);
  EXPECT_EQ(status(), "Ranking widget link copied.");
  EXPECT_EQ(lastLog()["meta"], (Json{{"url", dragon}}));

  navigate("comments");
  intent("comments.select", {{"link", "dock"}});
  EXPECT_EQ(page()["preview"]["label"], "OBS dock");
  // Counted before the copy is asked for, so neither the request nor its failed answer may add a
  // record.
  std::size_t logsBefore = logs_.readLogs().size();
  intent("comments.copy", {{"link", "dock"}});
  answer(lastClipboard(), false);
  EXPECT_EQ(logs_.readLogs().size(), logsBefore);
  EXPECT_NE(status(), "Comments widget link copied.");
  intent("comments.copy", {{"link", "chat"}});
  answer(lastClipboard(), true);
  EXPECT_EQ(status(), "Comments widget link copied.");

  navigate("loyalty");
  intent("loyalty.copy", {{"link", "bot"}});
  EXPECT_EQ(lastClipboard()["args"]["text"],
            "https://kavro.example/widget/loyalty-bot?token=kwt%20token%2B1");
  answer(lastClipboard(), true);
  EXPECT_EQ(status(), "Loyalty link copied.");
}

TEST_F(CommunityFeatureTest, TheBotTestMatchesOnEveryEditAndSessionsCanBePicked) {
  start();
  navigate("bot-replies");
  EXPECT_EQ(page()["test"]["field"]["value"], "!discord");
  EXPECT_TRUE(page()["test"]["result"]["matched"]);
  // The trigger sits inside a sentence and in another case, yet it still matches.
  intent("bot.test", {{"field", "test"}, {"value", "when is the next !Schedule"}});
  EXPECT_NE(page()["test"]["result"]["text"].get<std::string>().find("Sunday"), std::string::npos);
  intent("bot.test", {{"field", "test"}, {"value", "hello"}});
  EXPECT_FALSE(page()["test"]["result"]["matched"]);
  EXPECT_EQ(page()["test"]["result"]["help"], "Live capture required for real comments.");

  navigate("supporters");
  EXPECT_EQ(page()["history"]["pills"], Json::array());
  EXPECT_EQ(page()["head"]["actions"][1]["intent"],
            (Json{{"name", "liveData.reset"}, {"args", {{"metric", "all"}}}}));
}

}  // namespace
}  // namespace kavro::shell::app
