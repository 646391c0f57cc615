/*
 * Drives the whole application through client messages and checks what comes back: views, overlay
 * messages, clipboard requests and log lines. A test calls start() first, then sends intents, and
 * each helper moves the manual clock on by one view interval so that the next view is out before
 * it is read. Clipboard writes are answered by hand with answer(), which lets a test choose
 * success, failure or no reply. Time passes only when the scheduler is advanced, so delays can be
 * checked to the millisecond.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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

// The overlay pages inside the application: previews on the overlay channel, copies through the
// view's clipboard, the log lines and status messages they leave, and the alert pages' selection.
class OverlaysFeatureTest : public ::testing::Test {
 protected:
  // Has to run before any other helper, since app_ is null until then. The session, sync route,
  // locale and origin are set up before the application is built and started, so that it finds
  // them at startup. Client 1 connects last, and the clock step lets its first view go out.
  void start(Json syncExtra = Json::object()) {
    Json user = {{"id", "u1"}, {"email", "sara@example.com"}, {"creatorName", "sara"}};
    // The session ends one hour after the clock's start, far beyond the few seconds these tests
    // advance.
    service::saveSession(
        store_, secrets_,
        service::ServerSession{"t0k3n", user, static_cast<double>(kStart + 3'600'000)});
    // The space and the plus sign show whether links are escaped: they must come out as %20 and
    // %2B.
    Json doc = {{"user", user}, {"delivery", {{"overlayToken", "kwt token+1"}}}};
    // Works on top-level keys: an extra "user" or "delivery" would replace the whole entry, not
    // merge into it.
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
  // The step after the message also counts towards running timers, so a test that measures a delay
  // has to subtract kViewIntervalMs.
  void intent(std::string_view name, Json args = Json::object()) {
    app_->onClientMessage(1, Json{{"type", "intent"}, {"name", name}, {"args", std::move(args)}});
    scheduler_.advance(kViewIntervalMs);
  }
  void navigate(std::string_view page) { intent("navigate", Json{{"page", page}}); }
  Json page() const { return sender_.lastView()["page"]; }
  std::string status() const { return sender_.lastView()["shell"]["statusMessage"]; }
  // The last clipboard write the core asked of the view.
  Json lastClipboard() const {
    // Searches from the newest effect back, since other effects may have followed the write. Gives
    // null if there was none.
    auto effects = sender_.of("effect");
    for (auto it = effects.rbegin(); it != effects.rend(); ++it) {
      if ((*it)["effect"] == "clipboard.write") return *it;
    }
    return nullptr;
  }
  // Plays the view's part: the id ties the result to the request that is waiting for it.
  void answer(const Json& effect, bool ok) {
    app_->onClientMessage(1, Json{{"type", "effectDone"}, {"id", effect["id"]}, {"ok", ok}});
    scheduler_.advance(kViewIntervalMs);
  }
  Json lastLog() const {
    // The newest entry is at index 0. An empty log gives a null value, so a comparison fails
    // instead of reading past the end.
    Json logs = logs_.readLogs();
    return logs.empty() ? Json() : logs[0];
  }

  // Order matters: logs_ is built from store_ and scheduler_, and app_ comes last so that it is
  // destroyed first, while everything it was given still exists.
  store::MemoryStore store_;
  runtime::ManualScheduler scheduler_;
  records::LogStore logs_{store_, scheduler_, [] { return std::string("win-test"); }};
  testing::FakeSender sender_;
  testing::RoutedHttp http_;
  service::MemoryCredentialStore secrets_;
  std::unique_ptr<Application> app_;
};

TEST_F(OverlaysFeatureTest, PreviewsShowOnTheOverlayAndClearAfterTheirDelay) {
  start();
  navigate("alerts-gifts");
  intent("alerts.preview", {{"kind", "like"}});
  ASSERT_FALSE(sender_.overlays.empty());
  Json shown = sender_.overlays.back()["overlay"];
  EXPECT_EQ(shown["type"], "message");
  EXPECT_EQ(shown["title"], "Like");
  EXPECT_EQ(shown["message"], "@omar.beats sent 1,000 likes - The stream is heating up");
  EXPECT_EQ(shown["position"], "center");
  // 36 characters is the length of a UUID written with hyphens; the value itself differs from run
  // to run and is not compared.
  EXPECT_EQ(shown["id"].get<std::string>().size(), 36u);
  EXPECT_EQ(status(), "Like alert preview shown.");
  EXPECT_EQ(lastLog()["area"], "alerts");
  EXPECT_EQ(lastLog()["message"], "Desktop alert preview shown for like.");
  EXPECT_EQ(lastLog()["meta"],
            (Json{{"kind", "like"}, {"enabled", true}, {"animation", "pop"}, {"glow", 76}}));
  // intent() has already used one interval, so this reaches 3499 ms after the preview, with the
  // overlay still up. The next millisecond completes 3500 and clears it.
  scheduler_.advance(3499 - kViewIntervalMs);
  EXPECT_FALSE(sender_.overlays.back()["overlay"].is_null());
  scheduler_.advance(1);
  EXPECT_TRUE(sender_.overlays.back()["overlay"].is_null());

  // The studio's previews clear sooner.
  navigate("overlays");
  intent("overlays.preview", {{"widget", "firework"}});
  EXPECT_EQ(sender_.overlays.back()["overlay"]["title"], "Overlay studio");
  EXPECT_EQ(sender_.overlays.back()["overlay"]["message"], "Fireworks");
  EXPECT_EQ(lastLog()["meta"], (Json{{"label", "Fireworks"}}));
  EXPECT_EQ(status(), "Overlay preview shown.");
  // The same sum for the studio's shorter delay: one interval is already spent, and the rest makes
  // 3000 ms.
  scheduler_.advance(3000 - kViewIntervalMs);
  EXPECT_TRUE(sender_.overlays.back()["overlay"].is_null());

  // Goal and effect previews are accepted while the studio page is open. The default likes goal
  // gives 1,200 / 5,000 = 24%.
  intent("goals.preview", {{"id", "likes"}});
  EXPECT_EQ(sender_.overlays.back()["overlay"]["message"], "1,200 / 5,000 - 24%");
  // The two escapes are Unicode isolate marks around the inserted goal name, which keep its
  // direction from disturbing the sentence around it. They are part of the text, so a comparison
  // without them would fail.
  EXPECT_EQ(status(), "\u2068Likes goal\u2069 preview shown.");
  intent("effects.preview", {{"slot", "air-horn"}});
  EXPECT_EQ(sender_.overlays.back()["overlay"]["message"], "Intensity: 60%");
  EXPECT_EQ(lastLog()["message"], "Effect preview shown for Air horn.");
}

TEST_F(OverlaysFeatureTest, GoalFiguresAreGroupedNeverAbbreviated) {
  struct Case {
    std::string id;
    double current;
    double target;
    std::string shownCurrent;
    std::string shownTarget;
  };
  // Values just below and above ten thousand, above a million, and with a fraction, where a short
  // form such as 12.3K would lose digits. The rows are in the page's goal order, so index i means
  // the same goal in cases, grid and cards.
  const std::vector<Case> cases = {
      {"heartMe", 9999, 10000, "9,999", "10,000"},
      {"follow", 12345, 50000, "12,345", "50,000"},
      {"likes", 1234567, 2000000, "1,234,567", "2,000,000"},
      {"diamonds", 12345.6, 99999, "12,345.6", "99,999"},
  };
  Json rows = Json::array();
  for (const Case& c : cases) {
    rows.push_back(Json{{"id", c.id}, {"current", c.current}, {"target", c.target}});
  }
  start(Json{{"goals", {{"rows", rows}}}});
  navigate("goals");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.id);
    const Json view = page();
    EXPECT_EQ(view["grid"][i]["current"], c.shownCurrent);
    EXPECT_EQ(view["grid"][i]["target"], c.shownTarget);
    EXPECT_EQ(view["cards"][i]["details"]["counters"][0]["value"], c.shownCurrent);
    EXPECT_EQ(view["cards"][i]["details"]["counters"][1]["value"], c.shownTarget);
    intent("goals.preview", {{"id", c.id}});
    const std::string message = sender_.overlays.back()["overlay"]["message"];
    // Searching from position 0 for a match at 0 is a starts-with test. It leaves out the
    // percentage that follows the dash.
    EXPECT_EQ(message.rfind(c.shownCurrent + " / " + c.shownTarget + " - ", 0), 0u) << message;
  }
}

TEST_F(OverlaysFeatureTest, PreviewStatusTextsFollowALanguageSwitch) {
  start();
  struct Case {
    std::string page;
    std::string intent;
    Json args;
    std::string english;
    std::string arabic;
  };
  // The Arabic texts translate the inserted name too, so a stored English sentence or a stored
  // English name would both fail.
  const std::vector<Case> cases = {
      {"alerts-gifts",
       "alerts.preview",
       {{"kind", "like"}},
       "Like alert preview shown.",
       "تم عرض معاينة تنبيه إعجاب."},
      {"challenges",
       "challenges.preview",
       {{"key", "gift"}},
       "Gift challenge preview shown.",
       "تم عرض معاينة تحدي الهدايا."},
      {"challenges",
       "challenges.preview",
       {{"key", "teams"}},
       "Team scores preview shown.",
       "تم عرض معاينة نقاط الفرق."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.english);
    navigate(c.page);
    intent(c.intent, c.args);
    EXPECT_EQ(status(), c.english);
    // The status must be worded again from its parts, as no new preview is sent between the
    // toggles. The second toggle returns to English, which the next case relies on.
    intent("toggleLocale");
    EXPECT_EQ(status(), c.arabic);
    intent("toggleLocale");
    EXPECT_EQ(status(), c.english);
  }
}

TEST_F(OverlaysFeatureTest, GoalAndEffectCopiesStopWhenTheClipboardFails) {
  start();
  navigate("goals");
  intent("goals.copy", {{"id", "heartMe"}});
  Json write = lastClipboard();
  const std::string url =
      "https://kavro.example/widget/heart-me-goal?token=kwt%20token%2B1&target=1000";
  EXPECT_EQ(write["args"]["text"], url);
  // Counted after the intent but before the answer, so the check covers what the failed answer
  // itself adds: no log line and no success message.
  std::size_t logsBefore = logs_.readLogs().size();
  answer(write, false);
  EXPECT_EQ(logs_.readLogs().size(), logsBefore);
  EXPECT_NE(status(), "Goal widget link copied.");

  // The failed write is finished, so copying again makes a new request, and lastClipboard() has to
  // be read again for its id.
  intent("goals.copy", {{"id", "heartMe"}});
  answer(lastClipboard(), true);
  EXPECT_EQ(status(), "Goal widget link copied.");
  EXPECT_EQ(lastLog()["message"], "Goal widget link copied for heartMe.");
  EXPECT_EQ(lastLog()["meta"], (Json{{"id", "heartMe"}, {"url", url}}));

  navigate("effects");
  // Selecting changes the page's preview; the copy below still names its type in its own
  // arguments.
  intent("effects.select", {{"type", "heart-fountain"}});
  EXPECT_EQ(page()["preview"]["label"], "Heart fountain");
  intent("effects.copy", {{"type", "heart-fountain"}});
  answer(lastClipboard(), true);
  EXPECT_EQ(status(), "Effects widget link copied.");
  EXPECT_EQ(lastLog()["meta"]["url"],
            "https://kavro.example/widget/effects?token=kwt%20token%2B1&type=heart-fountain");
}

// No write is answered in this test, so the status has to appear as soon as the copy is requested,
// unlike the goal and effect copies, which wait for the view.
TEST_F(OverlaysFeatureTest, StudioAlertAndHubCopiesReportEvenWhenTheClipboardFails) {
  start();
  navigate("web-dashboard");
  Json panel = page()["widgetLinks"];
  ASSERT_TRUE(panel.is_object());
  EXPECT_EQ(panel["token"]["value"], "kwt token+1");
  std::size_t logsBefore = logs_.readLogs().size();
  intent("widgetLinks.copy", {{"key", "alert.gift"}});
  EXPECT_EQ(lastClipboard()["args"]["text"],
            "https://kavro.example/widget/alert?kind=gift&token=kwt%20token%2B1");
  EXPECT_EQ(status(), "Widget link copied.");
  intent("widgetLinks.copyLocal");
  EXPECT_EQ(lastClipboard()["args"]["text"], "http://127.0.0.1:47800/?overlay=1");
  navigate("alerts-followers");
  intent("alerts.copy", {{"kind", "follow"}});
  EXPECT_EQ(lastClipboard()["args"]["text"],
            "https://kavro.example/widget/alert?kind=follow&token=kwt%20token%2B1");
  // Nothing is logged by these copies (the refused intent below is the router's one warning).
  EXPECT_EQ(logs_.readLogs().size(), logsBefore);
  // An unknown key is refused before it reaches the clipboard code, which is why the newest log
  // line belongs to "ui".
  intent("widgetLinks.copy", {{"key", "no-such-widget"}});
  EXPECT_EQ(lastLog()["area"], "ui");
}

TEST_F(OverlaysFeatureTest, EveryAlertPageChangeResetsTheSelectedKind) {
  start();
  navigate("alerts-gifts");
  EXPECT_EQ(page()["cards"][0]["kind"], "gift");
  intent("alerts.select", {{"kind", "follow"}});
  // The selection moves the card and changes the title, while the page is still alerts-gifts.
  EXPECT_EQ(page()["cards"][0]["kind"], "follow");
  EXPECT_EQ(page()["title"], "Follower alerts");
  navigate("alerts-likes");
  EXPECT_EQ(page()["cards"][0]["kind"], "like");
  intent("alerts.select", {{"kind", "gift"}});
  // Leaving for a page without alerts and coming back to the same alert page also drops the choice
  // of gift.
  navigate("overview");
  navigate("alerts-likes");
  EXPECT_EQ(page()["cards"][0]["kind"], "like");
  // Selecting never publishes.
  EXPECT_TRUE(sender_.overlays.empty());
}

TEST_F(OverlaysFeatureTest, SyncedRecordsReachThePages) {
  // The goal row has no target, so the default one is used and 99 comes out as 99%. The synced
  // catalogue has a single widget, which appears in the fourth group with the token added to its
  // path.
  start(Json{
      {"goals", {{"source", "web"}, {"rows", Json::array({{{"id", "follow"}, {"current", 99}}})}}},
      {"access", {{"widgetCatalog", Json::array({{{"key", "only"}, {"path", "/widget/only"}}})}}}});
  navigate("goals");
  EXPECT_EQ(page()["grid"][1]["percent"], "99%");
  navigate("web-dashboard");
  EXPECT_EQ(page()["widgetLinks"]["groups"][3]["rows"][0]["link"]["url"],
            "https://kavro.example/widget/only?token=kwt%20token%2B1");
}

}  // namespace
}  // namespace kavro::shell::app
