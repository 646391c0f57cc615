// The derived readiness figures as tables: checklist, next step, notification count, and the
// read-only pages built from whatever the service sent (or did not).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/shell/features/overview/readiness.hpp"
#include "core/shell/features/web_dashboard/quick_start.hpp"
#include "core/shell/frame/frame.hpp"

namespace kavro::shell::app {
namespace {

const i18n::Translator kEn(i18n::Locale::kEn);
// Stands for the signed-in account; the pages fall back to its name and e-mail where the document
// has none.
const Json kSession = {{"user", {{"email", "sara@example.com"}, {"creatorName", "sara"}}}};

// Returns a reference into the list passed in, so that list must outlive the result; the tests
// keep it in a variable for this reason. A missing id throws, which gtest reports as a failure of
// the running test.
const ChecklistItem& itemOf(const Checklist& items, std::string_view id) {
  for (const ChecklistItem& entry : items) {
    if (entry.id == id) return entry;
  }
  throw std::runtime_error("no checklist item " + std::string(id));
}

// The baseline in which all nine checklist items are done. The edge cases each spoil one part of
// it and expect one item to change, so a new checklist item needs its ready value here too, or the
// counts of 9 and 8 below stop matching.
ReadinessInputs everythingReady() {
  ReadinessInputs in;
  in.signedIn = true;
  in.sessionEmail = "sara@example.com";
  in.synced = true;
  in.syncState = "online";
  in.ruleCount = 3;
  in.liveRunning = true;
  in.liveConnection = "online";
  in.obsConnected = true;
  in.assetCount = 2;
  in.ttsEnabled = true;
  in.logCount = 12;
  in.releaseStatus = "current";
  return in;
}

TEST(SetupChecklist, OrderTargetsAndTheFullyReadyCase) {
  Checklist items = setupChecklist(everythingReady(), kEn);
  std::vector<std::string> ids;
  std::vector<std::string> targets;
  for (const ChecklistItem& entry : items) {
    ids.emplace_back(entry.id);
    targets.emplace_back(entry.target);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"account", "sync", "rules", "live", "obs", "assets",
                                           "tts", "logs", "release"}));
  // The page a tile opens is not always named like the item: "sync" opens "core", "rules" opens
  // "local-engine" and "logs" opens "sync". Both lists are compared whole, so a change of order
  // fails as well.
  EXPECT_EQ(targets, (std::vector<std::string>{"account", "core", "local-engine", "live-input",
                                               "obs", "assets", "tts", "sync", "release"}));
  EXPECT_EQ(doneCount(items), 9u);
  EXPECT_EQ(itemOf(items, "account").detail, "sara@example.com");
  EXPECT_EQ(itemOf(items, "rules").detail, "3 synced rules");
  EXPECT_EQ(itemOf(items, "assets").detail, "2 local assets");
  EXPECT_EQ(itemOf(items, "logs").detail, "12 local logs");
  EXPECT_EQ(itemOf(items, "release").detail, "Installed version is current");
}

TEST(SetupChecklist, EdgeCases) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(ReadinessInputs&);
    const char* id;
    bool done;
    const char* detail;
  };
  // The live rows show that text and state follow different inputs. The detail depends on whether
  // live input is running, while done also needs a connection that is not "offline": running while
  // offline reads "Listening for TikTok live events" but is not done, and "reconnecting" still
  // counts as done.
  const Case cases[] = {
      {"signed out", [](ReadinessInputs& in) { in.signedIn = false; }, "account", false,
       "Sign in with your KAVRO account"},
      {"signed in, never synced",
       [](ReadinessInputs& in) {
         in.synced = false;
         in.syncState = "offline";
       },
       "sync", false, "Sync desktop with the web dashboard"},
      // A stale document from an earlier sync does not make an offline runtime synced.
      {"synced earlier, offline now", [](ReadinessInputs& in) { in.syncState = "syncing"; }, "sync",
       false, "Sync desktop with the web dashboard"},
      {"no rules", [](ReadinessInputs& in) { in.ruleCount = 0; }, "rules", false,
       "Sync or load demo action rules"},
      {"live input running while offline",
       [](ReadinessInputs& in) { in.liveConnection = "offline"; }, "live", false,
       "Listening for TikTok live events"},
      {"live input reconnecting", [](ReadinessInputs& in) { in.liveConnection = "reconnecting"; },
       "live", true, "Listening for TikTok live events"},
      {"live input stopped", [](ReadinessInputs& in) { in.liveRunning = false; }, "live", false,
       "Start live input when ready"},
      {"OBS not connected", [](ReadinessInputs& in) { in.obsConnected = false; }, "obs", false,
       "Connect OBS or copy browser source URL"},
      {"no assets", [](ReadinessInputs& in) { in.assetCount = 0; }, "assets", false,
       "Add local audio, image, or video assets"},
      {"speech off", [](ReadinessInputs& in) { in.ttsEnabled = false; }, "tts", false,
       "Enable if comment reading is needed"},
      {"no logs", [](ReadinessInputs& in) { in.logCount = 0; }, "logs", false,
       "Logs will appear after actions run"},
      {"update available", [](ReadinessInputs& in) { in.releaseStatus = "available"; }, "release",
       false, "Check update status before production"},
  };
  for (const Case& c : cases) {
    ReadinessInputs in = everythingReady();
    c.change(in);
    Checklist items = setupChecklist(in, kEn);
    const ChecklistItem& entry = itemOf(items, c.id);
    EXPECT_EQ(entry.done, c.done) << c.name;
    EXPECT_EQ(entry.detail, c.detail) << c.name;
    // Guards the other eight items: spoiling one input must lower the total from 9 to 8 and no
    // further. The reconnecting row keeps all 9.
    EXPECT_EQ(doneCount(items), c.done ? 9u : 8u) << c.name;
  }
}

TEST(NextStep, FiveStepsInOrder) {
  // A document without a runtime is not the same as no document. This one counts as synced and
  // only leaves the status to the local side, while a null pointer asks for a sync.
  const Json noRuntime = {{"ok", true}};
  const Json serviceReady = {{"runtime", {{"status", "ready"}}}};
  const Json serviceRunning = {{"runtime", {{"status", "running"}}}};
  const Json runtimeNotText = {{"runtime", {{"status", 7}}}};
  struct Case {
    bool signedIn;
    const Json* document;
    bool liveRunning;
    const char* localStatus;
    const char* key;
  };
  // The first unmet condition decides: signed in, synced, live input running, and only then the
  // runtime status. The first row has everything except the sign-in, which shows that later steps
  // cannot hide an earlier one. In the last step "ready" asks for running, and "running" gives the
  // ready message. A status that is a number, as in the last row, is ignored in favour of the
  // local text.
  const Case cases[] = {
      {false, &serviceRunning, true, "running", "message.nextSignIn"},
      {true, nullptr, true, "running", "message.nextSync"},
      {true, &serviceRunning, false, "running", "message.nextLive"},
      // The service's word wins over the local one.
      {true, &serviceReady, true, "running", "message.nextRunning"},
      {true, &serviceRunning, true, "ready", "message.nextReady"},
      // Without a status from the service the local one counts.
      {true, &noRuntime, true, "ready", "message.nextRunning"},
      {true, &noRuntime, true, "running", "message.nextReady"},
      {true, &runtimeNotText, true, "running", "message.nextReady"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nextStepKey(c.signedIn, c.document, c.liveRunning, c.localStatus), c.key)
        << c.key << " local " << c.localStatus;
  }
}

TEST(NotificationCount, CapsPendingRecordsAndAddsEveryAlert) {
  struct Case {
    std::size_t errors, pendingLogs, pendingSessions;
    AlertFigures alerts;
    std::size_t count;
  };
  // Errors and warnings count in full, pending logs up to 50 and pending sessions up to 20; each
  // alert flag adds one and the alert number is added as it is. So 500 logs and 21 sessions give
  // 50 + 20 = 70, two errors with both flags and 5 give 2 + 1 + 1 + 5 = 9, and the last row gives
  // 120 + 50 + 20 + 1 = 191.
  const Case cases[] = {
      {0, 0, 0, {}, 0},
      {3, 4, 2, {}, 9},
      {0, 51, 0, {}, 50},
      {0, 500, 21, {}, 70},
      {2, 0, 0, {true, true, 5}, 9},
      {120, 300, 40, {true, false, 0}, 191},
  };
  for (const Case& c : cases) {
    RecordFigures figures;
    figures.errorsAndWarnings = c.errors;
    figures.pendingLogs = c.pendingLogs;
    figures.pendingSessions = c.pendingSessions;
    EXPECT_EQ(notificationCount(figures, c.alerts), c.count) << c.errors << "/" << c.pendingLogs;
  }
  // The info record does not count, and the bare 7, which is not a record at all, is passed over
  // without failing, so two of the four remain.
  Json logs = Json::array({{{"level", "error"}}, {{"level", "info"}}, {{"level", "warning"}}, 7});
  RecordFigures figures = recordFiguresFromLogs(logs, 0, 0);
  EXPECT_EQ(figures.errorsAndWarnings, 2u);
}

TEST(LiveSummary, DefaultsForMissingMistypedAndNegativeFigures) {
  // Each figure is checked on its own, so one bad value does not spoil its neighbours: -4 becomes
  // 0, the text "900" is not parsed and becomes 0, the absent newFollowers is 0, and 340 viewers
  // stay.
  Json doc = {{"summary",
               {{"displayName", "Sara Live"},
                {"isLive", true},
                {"viewers", 340},
                {"totalGifts", -4},
                {"totalLikes", "900"},
                {"activeOverlays", 2}}}};
  LiveSummary s = liveSummary(&doc, kSession, kEn);
  EXPECT_EQ(s.displayName, "Sara Live");
  EXPECT_TRUE(s.isLive);
  EXPECT_EQ(s.viewers, 340);
  EXPECT_EQ(s.totalGifts, 0);
  EXPECT_EQ(s.totalLikes, 0);
  EXPECT_EQ(s.newFollowers, 0);
  EXPECT_EQ(s.activeOverlays, 2);

  Json wrongType = {{"summary", Json::array({1, 2})}};
  // The name falls back in steps: the summary's displayName, then the session's creatorName, then
  // a fixed text when there is no session either.
  EXPECT_EQ(liveSummary(&wrongType, kSession, kEn).displayName, "sara");
  EXPECT_EQ(liveSummary(nullptr, Json(nullptr), kEn).displayName, "KAVRO Creator");
  EXPECT_FALSE(liveSummary(nullptr, Json(nullptr), kEn).isLive);
}

// Copies the ids into strings of its own, so the page may be a temporary that is gone after the
// call. The order of the chips is kept, which lets the tests compare whole lists.
std::vector<std::string> chipIds(const Json& page) {
  std::vector<std::string> ids;
  for (const Json& chip : page["capabilities"]) ids.push_back(chip["id"]);
  return ids;
}

TEST(CorePage, FiguresAndCapabilities) {
  // The 4 among the capabilities is not text and is dropped, while the valid entries around it
  // stay in their order.
  Json doc = {{"phase", "desktop-runtime"},
              {"serverTime", "2026-12-15T10:00:00.000Z"},
              {"runtime", {{"status", "running"}}},
              {"capabilities", Json::array({"desktop_sync", 4, "live_snapshot"})}};
  Json page = corePage(&doc, {"online", "win-3f2a9c81d4e5"}, kEn);
  ASSERT_EQ(page["figures"].size(), 5u);
  EXPECT_EQ(page["figures"][0]["value"], "desktop-runtime");
  // Compared only with the placeholder, so the test does not depend on how the time is formatted.
  EXPECT_NE(page["figures"][1]["value"], "waiting");
  EXPECT_EQ(page["figures"][2]["value"], "running");
  EXPECT_EQ(page["figures"][3]["value"], "running");
  EXPECT_EQ(page["figures"][4]["value"], "3f2a9c81");
  EXPECT_EQ(chipIds(page), (std::vector<std::string>{"desktop_sync", "live_snapshot"}));
  // The label is the id with its underscores turned into spaces; the id itself stays unchanged.
  EXPECT_EQ(page["capabilities"][0]["label"], "desktop sync");
  EXPECT_EQ(page["capabilities"][1]["label"], "live snapshot");

  // Empty from the service: no chips. Absent or not a list: the four defaults.
  Json empty = {{"capabilities", Json::array()}};
  EXPECT_TRUE(corePage(&empty, {}, kEn)["capabilities"].empty());
  const std::vector<std::string> defaults = {"account_login", "desktop_sync", "runtime_heartbeat",
                                             "local_actions_shell"};
  Json wrong = {{"capabilities", "all"}};
  EXPECT_EQ(chipIds(corePage(&wrong, {}, kEn)), defaults);
  Json fresh = corePage(nullptr, {"offline", "device-7"}, kEn);
  EXPECT_EQ(chipIds(fresh), defaults);
  EXPECT_EQ(fresh["figures"][0]["value"], "desktop-core");
  EXPECT_EQ(fresh["figures"][1]["value"], "waiting");
  EXPECT_EQ(fresh["figures"][2]["value"], "not connected");
  EXPECT_EQ(fresh["figures"][4]["value"], "device-7");

  Json huge = {{"capabilities", Json::array()}};
  for (int i = 0; i < 100'000; ++i) huge["capabilities"].push_back("cap_" + std::to_string(i));
  // However long the service's list is, the page holds at most 64 chips, which keeps the view sent
  // to the clients small.
  EXPECT_LE(corePage(&huge, {}, kEn)["capabilities"].size(), 64u);
}

TEST(CorePage, ShortDeviceId) {
  EXPECT_EQ(shortDeviceId("win-0123456789ab"), "01234567");
  // Only the "win-" prefix is removed. Other prefixes count towards the eight characters, so six
  // go to "linux-" and two are left for the number.
  EXPECT_EQ(shortDeviceId("linux-0123456789"), "linux-01");
  EXPECT_EQ(shortDeviceId("win-abc"), "abc");
  EXPECT_EQ(shortDeviceId(""), "");
  // Cut at a character, never inside one.
  EXPECT_EQ(shortDeviceId("win-ééééééééé"), "éééééééé");
}

TEST(CreatorSetup, ProgressFromTheSyncedReadiness) {
  EXPECT_EQ(setupProgress(0), 0);
  // Five readiness parts weigh the same, 20 percent each, so three of them make 60.
  EXPECT_EQ(setupProgress(3), 60);
  EXPECT_EQ(setupProgress(5), 100);

  Json doc = {{"setup",
               {{"account",
                 {{"displayName", "Sara"},
                  {"email", "sara@example.com"},
                  {"tiktokHandle", ""},
                  {"timezone", "Asia/Dubai"},
                  {"preferences", {{"emailNotifications", true}, {"betaFeatures", "yes"}}}}},
                {"onboarding",
                 {{"completed", false},
                  {"selectedWidgets", Json::array({"alerts", 3, "goals"})},
                  {"firstRunAt", "2026-12-01T09:00:00.000Z"}}},
                {"readiness",
                 {{"displayName", true},
                  {"email", true},
                  {"tiktokHandle", false},
                  {"widgets", true},
                  {"completed", false}}}}}};
  // Three of the five readiness flags are true, hence the 60 percent. The empty tiktokHandle is
  // shown like a missing one, the 3 among the widgets is dropped so that two tools remain, and a
  // preference the document does not mention reads as Off.
  Json page = creatorSetupPage(&doc, kSession, "https://kavro.example", kEn);
  EXPECT_EQ(page["progress"]["percent"], 60);
  EXPECT_EQ(page["progress"]["text"], "60% ready");
  EXPECT_EQ(page["progress"]["subtitle"], kEn.translate("creatorSetup.subtitle"));
  EXPECT_EQ(page["profile"]["fields"][2]["value"], "not set");
  EXPECT_EQ(page["profile"]["fields"][3]["value"], "Asia/Dubai");
  EXPECT_EQ(page["onboarding"]["state"], "Not finished");
  EXPECT_EQ(page["onboarding"]["fields"][0]["value"], "not set");
  EXPECT_NE(page["onboarding"]["fields"][1]["value"], "not set");
  EXPECT_EQ(page["tools"]["items"].size(), 2u);
  EXPECT_EQ(page["preferences"]["items"][0]["text"], "Email notifications: On");
  EXPECT_EQ(page["preferences"]["items"][1]["text"], "Dashboard sounds: Off");
  EXPECT_EQ(page["links"][0]["href"], "https://kavro.example/dashboard/onboarding");
  EXPECT_EQ(page["links"][1]["intent"]["args"]["url"], "https://kavro.example/dashboard/settings");
}

TEST(CreatorSetup, DefaultsForEachMissingPart) {
  // Nothing synced: the session fills the profile and the readiness.
  Json page = creatorSetupPage(nullptr, kSession, "https://kavro.example", kEn);
  EXPECT_EQ(page["progress"]["percent"], 60);  // name, e-mail, widgets
  EXPECT_EQ(page["progress"]["subtitle"], "Waiting for setup sync");
  EXPECT_EQ(page["profile"]["fields"][0]["value"], "sara");
  EXPECT_EQ(page["profile"]["fields"][1]["value"], "sara@example.com");
  EXPECT_EQ(page["profile"]["fields"][3]["value"], "not set");
  // With no widget list at all, three default tools are shown. That differs from a list that was
  // sent empty, which stays empty further down.
  EXPECT_EQ(page["tools"]["items"].size(), 3u);
  for (const Json& preference : page["preferences"]["items"]) EXPECT_FALSE(preference["on"]);

  Json signedOut = creatorSetupPage(nullptr, Json(nullptr), "", kEn);
  // Without a session only the default widgets are ready, one part of five. The fallback name is
  // displayed but does not count as a name that has been set.
  EXPECT_EQ(signedOut["progress"]["percent"], 20);
  EXPECT_EQ(signedOut["profile"]["fields"][0]["value"], "KAVRO Creator");
  EXPECT_EQ(signedOut["profile"]["fields"][1]["value"], "not set");

  // Parts of the wrong type count as missing; an empty widget list shows the empty line.
  Json odd = {{"setup",
               {{"account", "sara"},
                {"readiness", Json::array()},
                {"onboarding", {{"selectedWidgets", Json::array()}}}}}};
  Json oddPage = creatorSetupPage(&odd, kSession, "", kEn);
  // A readiness of the wrong type is replaced by the one derived from the session, which gives the
  // same three parts as with nothing synced, even though the widget list sent here is empty.
  EXPECT_EQ(oddPage["progress"]["percent"], 60);
  // The setup part itself is an object, so the page counts as synced and shows its normal
  // subtitle, although the parts inside are unusable.
  EXPECT_EQ(oddPage["progress"]["subtitle"], kEn.translate("creatorSetup.subtitle"));
  EXPECT_TRUE(oddPage["tools"]["items"].empty());
  EXPECT_EQ(oddPage["tools"]["empty"], "No starter tools selected yet.");
}

TEST(TikTokReadiness, StatesTonesAndDefaults) {
  Json doc = {{"tiktok",
               {{"displayName", "sara.live"},
                {"openId", "open-77"},
                {"configured", true},
                {"oauthConnected", false},
                {"liveSessionConnected", true},
                {"scope", "user.info.basic"},
                {"features",
                 {{"profileLogin", "ready"},
                  {"liveRead", "anonymous"},
                  {"superFan", "needs_live_session"},
                  {"botReply", "brand_new_state"}}}}}};
  Json page = tiktokReadinessPage(&doc, "https://kavro.example", kEn);
  EXPECT_EQ(page["account"]["name"], "sara.live");
  EXPECT_EQ(page["account"]["detail"], "open-77");
  EXPECT_EQ(page["states"][0]["value"], "Ready");
  EXPECT_EQ(page["states"][1]["value"], "Missing");
  EXPECT_EQ(page["states"][3]["value"], "user.info.basic");
  EXPECT_EQ(page["openSettings"]["href"], "https://kavro.example/dashboard/tiktok");
  struct Card {
    const char* tone;
    const char* detail;
  };
  // One row per feature, in the order profileLogin, liveRead, superFan, botReply. An unknown state
  // takes the most cautious tone, "missing", and its untranslated key stays visible, so a state
  // added by the service shows up instead of breaking the page.
  const Card cards[] = {{"ready", "Ready"},
                        {"limited", "Anonymous mode; stronger after live-session access"},
                        {"missing", "Needs live-session access"},
                        // A state this build does not know shows its key.
                        {"missing", "tiktok.state.brand_new_state"}};
  // Has to stop the test when it fails, because the loop below indexes four entries.
  ASSERT_EQ(page["features"].size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(page["features"][i]["tone"], cards[i].tone) << i;
    EXPECT_EQ(page["features"][i]["detail"], cards[i].detail) << i;
  }

  // Three depths of missing data: no tiktok part, one that is not an object, and an object whose
  // features are not one. All three must give the same page as before the first sync.
  for (const Json& missing :
       {Json::object(), Json{{"tiktok", 12}}, Json{{"tiktok", {{"features", "x"}}}}}) {
    Json empty = tiktokReadinessPage(&missing, "", kEn);
    EXPECT_EQ(empty["account"]["name"], "Not connected");
    EXPECT_EQ(empty["account"]["detail"], "TikTok account");
    EXPECT_EQ(empty["states"][3]["value"], "not set");
    for (const Json& card : empty["features"]) {
      EXPECT_EQ(card["detail"], "Waiting for sync");
      EXPECT_EQ(card["tone"], "missing");
    }
  }
}

TEST(QuickStart, StepsAndReadyBadges) {
  // With all inputs at their defaults no step is done: the badges are empty texts, not null, and
  // the widget step shows its to-do sentence instead of a count of zero. The links are still
  // complete, since they depend only on the origin.
  Json none = quickStartCard({}, "https://kavro.example", kEn);
  EXPECT_EQ(none["readyCount"], "0 of 3 ready");
  EXPECT_EQ(none["steps"][0]["href"], "https://kavro.example/dashboard/live-connect");
  EXPECT_EQ(none["steps"][1]["description"], kEn.translate("dashboard.quickWidgetsTodo"));
  for (const Json& step : none["steps"]) EXPECT_EQ(step["badge"], "");

  // The flag completes the first step, and the two numbers complete the widget and rule steps and
  // appear in their descriptions, so a number above zero means ready.
  Json all = quickStartCard({true, 2, 5}, "https://kavro.example", kEn);
  EXPECT_EQ(all["readyCount"], "3 of 3 ready");
  EXPECT_EQ(all["steps"][1]["description"], "2 widgets are active.");
  EXPECT_EQ(all["steps"][2]["description"], "5 synced action rules.");
  EXPECT_EQ(all["steps"][2]["href"], "https://kavro.example/dashboard/actions");
  for (const Json& step : all["steps"]) EXPECT_EQ(step["badge"], "Ready");
}

}  // namespace
}  // namespace kavro::shell::app
