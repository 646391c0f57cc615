// The overview, core, creator-setup and TikTok pages and the bell, built by the application from
// what the service sends: a full document, a partial one, and one made of wrong and huge records.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/i18n/platform_texts.hpp"
#include "core/records/log_store.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/service/service_client.hpp"
#include "core/shell/app/application.hpp"
#include "core/store/keys.hpp"
#include "core/store/store.hpp"
#include "tests/shell_app/fakes.hpp"

namespace kavro::shell::app {
namespace {

// The manual scheduler starts at this same instant, so an expiry given relative to it is measured
// on the test clock and not on the machine's.
constexpr common::EpochMs kStart = runtime::ManualScheduler::kDefaultStart;
const Json kUser = {{"id", "u1"}, {"email", "sara@example.com"}, {"creatorName", "sara"}};

// The added zero keeps the timestamp valid for days 1 to 9, so n has to be a day of December, 1 to
// 31. Each session runs from 20:00 to 21:05, and n = 6 gives 1200 + 6 events, which is where the
// "1h 5m · 1,206 events" line checked below comes from.
Json serverSession(int n, std::string_view status = "ended") {
  std::string day = n < 10 ? "0" + std::to_string(n) : std::to_string(n);
  return {{"id", "live-" + std::to_string(n)},
          {"status", status},
          {"startedAt", "2026-12-" + day + "T20:00:00.000Z"},
          {"endedAt", "2026-12-" + day + "T21:05:00.000Z"},
          {"events", 1200 + n},
          {"actions", 40},
          {"errors", 0}};
}

// Six sessions go in oldest first, so a page that shows four with the newest on top has to reorder
// and cut them. The activity rows lose their names step by step: a1 has both, a2 only a username,
// a3 neither, and a4 is one row more than the page shows.
Json fullDocument() {
  Json sessions = Json::array();
  for (int n = 1; n <= 6; ++n) sessions.push_back(serverSession(n));
  return {{"user", kUser},
          {"delivery", {{"overlayToken", "kwt_overview_token"}}},
          {"phase", "desktop-runtime"},
          {"serverTime", "2026-12-15T10:00:00.000Z"},
          {"runtime", {{"status", "ready"}}},
          {"summary",
           {{"displayName", "Sara Live"},
            {"isLive", true},
            {"viewers", 340},
            {"totalGifts", 1200},
            {"totalLikes", 5400},
            {"newFollowers", 18},
            {"activeOverlays", 3}}},
          {"liveSnapshot",
           {{"topSupporters", Json::array({{{"name", "nora"},
                                            {"points", 900},
                                            {"giftCoins", 850},
                                            {"likes", 40},
                                            {"comments", 7}},
                                           {{"name", "omar"}, {"points", 10}}})},
            {"recentActivity",
             Json::array(
                 {{{"id", "a1"}, {"kind", "gift"}, {"displayName", "Nora"}, {"username", "nora"}},
                  {{"id", "a2"}, {"kind", "follow"}, {"username", "omar"}},
                  {{"id", "a3"}, {"kind", "like"}},
                  {{"id", "a4"}, {"kind", "share"}, {"username", "late"}}})}}},
          {"serverLiveSessions", sessions}};
}

class OverviewPagesTest : public ::testing::Test {
 protected:
  // Call it before start(), so that the session is already stored when the application comes up.
  // The session expires one hour (3,600,000 ms) after the test clock starts. It also sets the sync
  // route to a 200 answer, so a test that wants sync to fail must replace the route after this
  // call.
  void signIn(Json document) {
    service::saveSession(
        store_, secrets_,
        service::ServerSession{"t0k3n", kUser, static_cast<double>(kStart + 3'600'000)});
    http_.routes["/api/desktop/sync"] = {200, document.dump()};
  }

  // The order matters: English is stored before the application is built because the tests compare
  // English texts, the service is attached before the application starts, and client 1 has to be
  // connected before intent() can speak for it.
  void start() {
    store_.set(store::keys::kLocale, "en");
    app_ = std::make_unique<Application>(scheduler_, store_, logs_, sender_, nullptr,
                                         "http://127.0.0.1:47800/?overlay=1");
    app_->attachService({&http_, &secrets_});
    app_->start();
    app_->onClientConnected(1);
    settle();
  }

  // Speaks as client 1, the connection opened in start(), and then moves the clock, so a view read
  // right after the call shows the effect.
  void intent(std::string_view name, Json args = Json::object()) {
    app_->onClientMessage(1, Json{{"type", "intent"}, {"name", name}, {"args", std::move(args)}});
    settle();
  }
  void settle() { scheduler_.advance(kViewIntervalMs); }
  // Leaves the application on the page asked for. The result is a copy that does not follow later
  // views, so a test has to ask again after changing something.
  Json pageOf(std::string_view id) {
    intent("navigate", {{"page", id}});
    return sender_.lastView()["page"];
  }
  Json bell() const { return sender_.lastView()["shell"]["frame"]["topbar"]["notifications"]; }

  static Json tile(const Json& page, std::string_view id) {
    for (const Json& item : page["setup"]["items"]) {
      if (item["id"] == id) return item;
    }
    // The ASSERT macros cannot be used in a function that returns a value, so a missing tile is
    // recorded as a non-fatal failure and the caller gets an empty object.
    ADD_FAILURE() << "no tile " << id;
    return Json::object();
  }

  store::MemoryStore store_;
  runtime::ManualScheduler scheduler_;
  records::LogStore logs_{store_, scheduler_, [] { return std::string("win-0123456789ab"); }};
  testing::FakeSender sender_;
  testing::RoutedHttp http_;
  service::MemoryCredentialStore secrets_;
  // Declared last so that it is destroyed first: it is built on the store, scheduler, logs and
  // sender above, which must outlive it.
  std::unique_ptr<Application> app_;
};

TEST_F(OverviewPagesTest, SignedInButNeverSynced) {
  signIn(fullDocument());
  // Replaces the 200 route from signIn(): a session is stored but no document arrives. The account
  // tile is therefore done, while the live figures stay at zero although fullDocument() says 340
  // viewers.
  http_.routes["/api/desktop/sync"] = {503, R"({"error":"Down for maintenance."})"};
  start();
  Json page = pageOf("overview");
  ASSERT_EQ(page["kind"], "overview");
  EXPECT_TRUE(tile(page, "account")["done"]);
  EXPECT_EQ(tile(page, "account")["detail"], "sara@example.com");
  EXPECT_FALSE(tile(page, "sync")["done"]);
  EXPECT_EQ(tile(page, "sync")["href"], "#core");
  EXPECT_EQ(page["hero"]["nextStep"],
            i18n::textForPlatform("Sync this machine so the server can see the Windows runtime.",
                                  i18n::buildPlatform()));
  EXPECT_EQ(page["hero"]["live"]["label"], "Offline");
  EXPECT_EQ(page["hero"]["live"]["viewers"], "0 viewers");
  EXPECT_EQ(page["supporter"]["top"], nullptr);
  EXPECT_EQ(page["recentLives"]["sessions"].size(), 0u);
  EXPECT_EQ(page["setup"]["verdict"], "Finish setup before heavy live actions");

  // A tile navigates to its page.
  app_->onClientMessage(1, Json{{"type", "intent"},
                                {"name", tile(page, "tts")["intent"]["name"]},
                                {"args", tile(page, "tts")["intent"]["args"]}});
  settle();
  EXPECT_EQ(sender_.lastView()["shell"]["page"], "tts");
}

TEST_F(OverviewPagesTest, AFullDocumentFillsEverySection) {
  signIn(fullDocument());
  start();
  Json page = pageOf("overview");
  EXPECT_EQ(page["hero"]["live"]["label"], "Live now");
  EXPECT_TRUE(page["hero"]["live"]["isLive"]);
  EXPECT_EQ(page["hero"]["live"]["viewers"], "340 viewers");
  // The service's status is "ready", but starting live input comes before the runtime step, so
  // that is the advice until input runs.
  EXPECT_EQ(page["hero"]["nextStep"],
            "Start live input to execute TikTok events locally on this PC.");
  EXPECT_EQ(page["counters"][0]["value"], "1,200");
  EXPECT_EQ(page["counters"][3]["value"], "3");
  EXPECT_TRUE(tile(page, "sync")["done"]);
  EXPECT_EQ(page["setup"]["total"], 9);

  Json lives = page["recentLives"]["sessions"];
  ASSERT_EQ(lives.size(), 4u);
  EXPECT_EQ(lives[0]["id"], "live-6");  // newest first
  EXPECT_EQ(lives[0]["line"], "1h 5m · 1,206 events · 40 actions");
  EXPECT_EQ(lives[0]["intent"]["args"]["page"], "supporters");

  Json top = page["supporter"]["top"];
  EXPECT_EQ(top["name"], "nora");
  EXPECT_EQ(top["points"], "900");
  EXPECT_EQ(top["counters"][0]["value"], "850");
  EXPECT_EQ(top["counters"][2]["label"], "Recent comments");
  Json activity = page["supporter"]["activity"];
  ASSERT_EQ(activity.size(), 3u);
  // U+2068 and U+2069 isolate the name's writing direction, so a right-to-left name cannot reorder
  // the rest of the line. Searching backwards from position 0 tests the start of the text only.
  // The displayName "Nora" wins over the username "nora".
  EXPECT_EQ(activity[0]["text"].get<std::string>().rfind("Gift · \u2068Nora\u2069 · ", 0), 0u)
      << activity[0]["text"];
  EXPECT_NE(activity[1]["text"].get<std::string>().find(" · \u2068omar\u2069 · "),
            std::string::npos);
  EXPECT_NE(activity[2]["text"].get<std::string>().find(" · \u2068Live\u2069 · "),
            std::string::npos);

  // With live input running the service's "ready" asks for "running".
  intent("liveInput.start");
  page = pageOf("overview");
  EXPECT_EQ(page["hero"]["nextStep"], "Set the runtime to running when local actions are active.");
  EXPECT_EQ(page["hero"]["actions"][0]["label"], "Stop input");

  Json core = pageOf("core");
  EXPECT_EQ(core["figures"][2]["value"], "ready");
  EXPECT_EQ(core["figures"][4]["value"].get<std::string>().size(), 8u);
  EXPECT_EQ(core["capabilities"].size(), 4u);  // none sent: the defaults

  Json hub = pageOf("web-dashboard");
  ASSERT_TRUE(hub["quickStart"].is_object());
  EXPECT_TRUE(hub["quickStart"]["steps"][0]["done"]);
  EXPECT_EQ(hub["quickStart"]["steps"][1]["description"], "3 widgets are active.");
}

TEST_F(OverviewPagesTest, WrongAndHugeRecordsGiveTheDefaults) {
  // Sync succeeds here, so the defaults below come from checking the types inside the document and
  // not from a missing one.
  Json doc = {{"user", kUser},
              {"summary", Json::array({1})},
              {"setup", 5},
              {"tiktok", "connected"},
              {"runtime", "running"},
              {"capabilities", nullptr},
              {"serverLiveSessions", {{"id", "x"}}}};
  Json supporters = Json::array();
  for (int i = 0; i < 10'000; ++i)
    supporters.push_back({{"name", "fan" + std::to_string(i)}, {"points", i}});
  Json activity = Json::array();
  for (int i = 0; i < 100'000; ++i) activity.push_back(i % 2 ? Json("junk") : Json{{"kind", 4}});
  doc["liveSnapshot"] = {{"topSupporters", supporters}, {"recentActivity", activity}};
  signIn(doc);
  start();

  Json page = pageOf("overview");
  ASSERT_EQ(page["kind"], "overview");
  EXPECT_EQ(page["hero"]["live"]["label"], "Offline");
  EXPECT_EQ(page["counters"][0]["value"], "0");
  // The service's order is kept: fan0 has 0 points and the last supporter 9,999, yet the first one
  // listed is shown as top.
  EXPECT_EQ(page["supporter"]["top"]["name"], "fan0");
  EXPECT_EQ(page["supporter"]["activity"].size(), 3u);
  EXPECT_EQ(page["recentLives"]["sessions"].size(), 0u);

  Json core = pageOf("core");
  EXPECT_EQ(core["figures"][2]["value"], "not connected");
  EXPECT_EQ(core["capabilities"].size(), 4u);
  EXPECT_EQ(pageOf("creator-setup")["progress"]["subtitle"], "Waiting for setup sync");
  EXPECT_EQ(pageOf("tiktok-readiness")["account"]["name"], "Not connected");
  EXPECT_EQ(pageOf("web-dashboard")["quickStart"]["readyCount"], "0 of 3 ready");
}

TEST_F(OverviewPagesTest, TheBellCapsItsButtonNotItsBadge) {
  for (int i = 0; i < 120; ++i) logs_.writeLog("warning", "test", "warning " + std::to_string(i));
  signIn(fullDocument());
  // The uploads wait until the test lets them through.
  http_.routes["/api/desktop/logs"] = {503, R"({"error":"Busy."})"};
  start();
  // 120 warnings (and the refused upload's error), 50 of the 121 pending logs.
  const int count = bell()["count"];
  EXPECT_EQ(count, 171);
  // Only the button's text stops at "99+"; the count and the popover's badge carry the full 171.
  EXPECT_EQ(bell()["countText"], "99+");
  intent("notifications.toggle");
  Json popover = bell()["popover"];
  EXPECT_EQ(popover["badge"], "171 alerts");
  EXPECT_EQ(popover["recentLogs"].size(), 5u);
  EXPECT_EQ(popover["entries"][0]["tone"], "warning");
  EXPECT_TRUE(popover["actions"][1]["enabled"]);  // upload now

  intent("notifications.close");
  EXPECT_FALSE(bell()["open"]);
  EXPECT_TRUE(bell()["popover"].is_null());
  // Closing twice stays closed (Escape and a click outside may both arrive).
  intent("notifications.close");
  EXPECT_FALSE(bell()["open"]);

  // A closed popover is null, so it has to be open again for the entries and actions read below.
  intent("notifications.toggle");
  http_.routes.erase("/api/desktop/logs");
  // Each upload takes a batch of 50; the count falls once fewer than 50 are left.
  intent("uploadNow");
  // 121 pending less a batch of 50 leaves 71, which still counts as 50, so the total stays at 171.
  EXPECT_EQ(bell()["count"], count);
  intent("uploadNow");
  // 71 less 50 leaves 21, now below the cap: 171 - 50 + 21 = 142.
  EXPECT_EQ(bell()["count"], count - 50 + 21);
  intent("uploadNow");
  // Nothing is pending any more. The remaining 121 are the warnings and the error themselves,
  // which uploading does not clear.
  EXPECT_EQ(bell()["count"], count - 50);
  EXPECT_EQ(bell()["popover"]["entries"][0]["tone"], "ok");
  EXPECT_FALSE(bell()["popover"]["actions"][1]["enabled"]);
}

}  // namespace
}  // namespace kavro::shell::app
