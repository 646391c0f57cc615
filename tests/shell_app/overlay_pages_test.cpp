/*
 * Checks how the overlay pages turn a synced JSON document, or none, into alerts, goals and
 * effects and then into page JSON. Each test builds a document, reads it through alertsOf, goalsOf
 * or effectsOf, or passes it through inputs() to a page function, then compares the result with
 * literal values. The same document can go down both paths, which ties the parsed records to the
 * labels, counters and links shown for them. The tests need no running application and share just
 * the fixture's English translator and the two access constants.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/i18n/labels.hpp"
#include "core/i18n/localisation.hpp"
#include "core/shell/features/overlays/overlay_pages.hpp"
#include "core/shell/features/overlays/overlay_settings.hpp"

namespace kavro::shell::app::overlays {
namespace {

// The second field is the token used in links and the third is the text shown for it: with an
// empty token the page counters read "none".
const mirror::WidgetAccess kNoToken{"https://kavro.example", "", "none"};
// The ampersand is there to test escaping: it has to reach a URL as t%261, since a raw one would
// start a new query parameter.
const mirror::WidgetAccess kToken{"https://kavro.example", "t&1", "t&1"};

// Each item must hold the key, because the items are const and cannot gain a missing entry. A
// value that is not a string makes get throw, so a wrong type fails the test as well.
std::vector<std::string> valuesOf(const Json& items, std::string_view key) {
  std::vector<std::string> out;
  for (const Json& item : items) out.push_back(item[std::string(key)].get<std::string>());
  return out;
}

class OverlayPagesTest : public ::testing::Test {
 protected:
  // A null doc stands for the state before the first sync.
  PageInputs inputs(const Json* doc, const mirror::WidgetAccess& access) {
    return PageInputs{en_, doc, access, "http://127.0.0.1:47800/?overlay=1"};
  }
  i18n::Translator en_{i18n::Locale::kEn};
};

TEST_F(OverlayPagesTest, BeforeTheFirstSyncEveryPageShowsItsDefaults) {
  std::vector<Alert> alerts = alertsOf(nullptr);
  ASSERT_EQ(alerts.size(), 3u);
  EXPECT_EQ(alerts[0].kind, "gift");
  EXPECT_EQ(alerts[2].ringColor,
            "linear-gradient(135deg, oklch(0.74 0.17 165), oklch(0.68 0.2 304))");
  EXPECT_TRUE(alerts[1].enabled && alerts[2].enabled);

  std::vector<Goal> goals = goalsOf(nullptr);
  std::vector<int> percents;
  for (const Goal& goal : goals) percents.push_back(goal.percent());
  EXPECT_EQ(percents, (std::vector<int>{42, 48, 24, 18}));
  // (42 + 48 + 24 + 18) / 4 = 33, the figure the goals page then shows as 33%.
  EXPECT_EQ(averagePercent(goals), 33);

  Json goalsView = goalsPage(inputs(nullptr, kNoToken));
  EXPECT_EQ(
      valuesOf(goalsView["counters"], "value"),
      (std::vector<std::string>{"4", "33%", "none", i18n::settingsSourceLabel(en_, "default")}));
  EXPECT_EQ(goalsView["cards"][0]["subtitle"], "Gift - 42%");

  std::vector<Effect> effects = effectsOf(nullptr);
  ASSERT_EQ(effects.size(), 6u);
  for (const Effect& effect : effects) {
    EXPECT_TRUE(effect.enabled);
    EXPECT_EQ(effect.intensity, 60);
  }
  Json studio = overlaysPage(inputs(nullptr, kNoToken));
  // The first counter covers synced alerts, so it is 0 here even though the default alerts are
  // enabled. The goal, effect and widget counts do include the defaults.
  EXPECT_EQ(valuesOf(studio["counters"], "value"),
            (std::vector<std::string>{"0", "4", "6", "15", "none", "overlay=1"}));
  EXPECT_TRUE(studio["summary"][0]["lines"].empty());
}

TEST_F(OverlayPagesTest, SyncedAlertsAreLaidOverTheirDefaults) {
  // Four ways an entry can differ from a full alert: fields left out, a field of the wrong type, a
  // kind with no default, and an element that is not an object. The last two add nothing to the
  // three alerts.
  Json doc = {
      {"alerts", Json::array({
                     {{"kind", "gift"}, {"enabled", false}},
                     {{"kind", "follow"}, {"glow", "lots"}, {"rtl", true}, {"source", "web"}},
                     {{"kind", "raid"}, {"enabled", true}},
                     "not an alert",
                 })}};
  std::vector<Alert> alerts = alertsOf(&doc);
  ASSERT_EQ(alerts.size(), 3u);
  EXPECT_FALSE(alerts[0].enabled);
  EXPECT_EQ(alerts[0].messageTemplate, "Thank you so much");
  EXPECT_EQ(alerts[0].ringColor,
            "linear-gradient(135deg, oklch(0.78 0.20 50), oklch(0.72 0.24 0))");
  // "lots" is not a number, so the glow falls back to 70, while the valid rtl of the same entry is
  // still taken.
  EXPECT_EQ(alerts[2].glow, 70);
  EXPECT_TRUE(alerts[2].rtl);

  Json page = alertsPage(inputs(&doc, kNoToken), "alerts-gifts", "gift");
  EXPECT_EQ(page["title"], "Gift alerts");
  EXPECT_EQ(page["cards"][0]["state"], "Disabled");
  // Gift is off; like is not in the document and follow does not say, so both stay enabled by
  // default, which makes 2.
  EXPECT_EQ(valuesOf(page["counters"], "value")[0], "2");
  EXPECT_EQ(page["cards"][2]["counters"][3]["value"], "RTL");
  // The studio counts the synced list as it came, and lists it.
  Json studio = overlaysPage(inputs(&doc, kNoToken));
  // No defaults are applied here: raid is the one entry with enabled true, and follow, which lacks
  // the field, is listed as disabled. The string element gets no line.
  EXPECT_EQ(studio["counters"][0]["value"], "1");
  EXPECT_EQ(valuesOf(studio["summary"][0]["lines"], "value"),
            (std::vector<std::string>{"Disabled", "Disabled", "Enabled"}));
}

TEST_F(OverlayPagesTest, TheSelectedAlertComesFirstAndOwnsThePreview) {
  // The chosen kind moves to the front and the other two keep their order, so gift is at index 1
  // below.
  Json page = alertsPage(inputs(nullptr, kToken), "alerts-likes", "like");
  EXPECT_EQ(page["title"], "Like alerts");
  EXPECT_EQ(valuesOf(page["cards"], "kind"), (std::vector<std::string>{"like", "gift", "follow"}));
  EXPECT_EQ(page["preview"]["link"]["url"],
            "https://kavro.example/widget/alert?kind=like&token=t%261");
  EXPECT_EQ(page["preview"]["frame"]["url"], page["preview"]["link"]["url"]);
  EXPECT_EQ(page["cards"][1]["actions"][2]["href"], "https://kavro.example/dashboard/alerts/gifts");
  EXPECT_EQ(page["cards"][1]["actions"][2]["label"], "Open gift alerts");

  // Without a token the frame gets an empty URL and a locked label instead of a link that could
  // not work.
  Json locked = alertsPage(inputs(nullptr, kNoToken), "alerts-gifts", "follow");
  EXPECT_EQ(locked["preview"]["frame"]["url"], "");
  EXPECT_EQ(locked["preview"]["frame"]["locked"]["label"], "Locked");
  EXPECT_FALSE(locked["preview"]["actions"][1]["enabled"].get<bool>());
  EXPECT_EQ(locked["preview"]["actions"][2]["label"], "Locked");
}

TEST_F(OverlayPagesTest, GoalRowsKeepTheirIdsAndCountAgainstAtLeastOne) {
  // The rows cover a zero target, a negative current, a path that climbs out of its folder, a
  // target of the wrong type and an unknown id. A row without its own source takes the list's
  // "web".
  Json doc = {{"goals",
               {{"source", "web"},
                {"rows", Json::array({
                             {{"id", "follow"}, {"current", 5}, {"target", 0}},
                             {{"id", "likes"}, {"current", -20}, {"source", "tiktok"}},
                             {{"id", "diamonds"}, {"widgetPath", "../../api"}, {"target", "x"}},
                             {{"id", "extra"}, {"current", 1}},
                         })}}}};
  std::vector<Goal> goals = goalsOf(&doc);
  ASSERT_EQ(goals.size(), 4u);
  EXPECT_EQ(goals[1].percent(), 100);  // 5 / max(1, 0)
  EXPECT_EQ(goals[1].source, "web");
  // -20 is held at 0%, just as the 500% of the row before it is held at 100%.
  EXPECT_EQ(goals[2].percent(), 0);
  EXPECT_EQ(goals[2].source, "tiktok");
  // The synced path is dropped for the default one, so it never becomes part of the widget link
  // checked below.
  EXPECT_EQ(goals[3].widgetPath, "gift-goal");
  EXPECT_EQ(goals[3].target, 500);
  // No row has the id of the first goal, so it stays a default and does not take the list's
  // source.
  EXPECT_EQ(goals[0].source, "default");

  Json page = goalsPage(inputs(&doc, kToken));
  EXPECT_EQ(page["cards"][3]["link"]["url"],
            "https://kavro.example/widget/gift-goal?token=t%261&target=500");
  EXPECT_EQ(page["cards"][1]["details"]["progress"], 100);
  EXPECT_EQ(page["counters"][3]["value"], i18n::settingsSourceLabel(en_, "web"));
}

TEST_F(OverlayPagesTest, SyncedEffectsReplaceTheirDefaultsByNameAndAreClamped) {
  // Matching is by name, not position: "Lasers" fits no default and is dropped, so the fourth
  // place keeps "Stars". A matched effect shows the synced spelling.
  Json doc = {{"effects",
               {{"effects", Json::array({
                                {{"name", "confetti"}, {"intensity", 150}},
                                {{"name", "SNOW"}, {"enabled", false}, {"intensity", -4}},
                                {{"name", "Fire"}, {"intensity", "hot"}},
                                {{"name", "Lasers"}, {"intensity", 90}},
                            })}}}};
  std::vector<Effect> effects = effectsOf(&doc);
  ASSERT_EQ(effects.size(), 6u);
  EXPECT_EQ(effects[0].name, "confetti");
  EXPECT_EQ(effects[0].intensity, 100);
  EXPECT_FALSE(effects[1].enabled);
  EXPECT_EQ(effects[1].intensity, 0);
  // Unlike an alert's glow, an intensity of the wrong type becomes 0 and not the default 60.
  EXPECT_EQ(effects[2].intensity, 0);
  EXPECT_EQ(effectsSource(&doc), "default");

  // The average is rounded to the nearest whole number: 280 / 6 is 46.67 and shows as 47%.
  Json page = effectsPage(inputs(&doc, kToken), "fireworks");
  EXPECT_EQ(page["effects"][0]["intensityText"], "Intensity 100%");
  EXPECT_FALSE(page["effects"][1]["preview"]["enabled"].get<bool>());
  EXPECT_EQ(valuesOf(page["effects"], "name"),
            (std::vector<std::string>{"confetti", "SNOW", "Fire", "Stars", "Smoke", "Air horn"}));
  // (100 + 0 + 0 + 60 + 60 + 60) / 6
  EXPECT_EQ(page["counters"][2]["value"], "47%");
  EXPECT_EQ(page["counters"][1]["value"], "1");
  EXPECT_EQ(page["preview"]["link"]["url"],
            "https://kavro.example/widget/effects?token=t%261&type=fireworks");
}

TEST_F(OverlayPagesTest, WithoutATokenStudioFramesAreLockedButCardsStillPreview) {
  Json page = overlaysPage(inputs(nullptr, kNoToken));
  EXPECT_EQ(page["notice"], en_.translate("token.required"));
  ASSERT_EQ(page["frames"].size(), 4u);
  for (const Json& frame : page["frames"]) {
    EXPECT_EQ(frame["frame"]["url"], "");
    for (const Json& action : frame["actions"]) EXPECT_FALSE(action["enabled"].get<bool>());
  }
  ASSERT_EQ(page["widgets"].size(), 15u);
  for (const Json& widget : page["widgets"]) {
    // The first action works without a token and the second does not; the key is printed to tell
    // which of the 15 widgets failed.
    EXPECT_TRUE(widget["actions"][0]["enabled"].get<bool>()) << widget["key"];
    EXPECT_FALSE(widget["actions"][1]["enabled"].get<bool>()) << widget["key"];
  }
  // The local address holds no token, so it can be copied before any sync.
  EXPECT_TRUE(page["localSource"]["copy"]["enabled"].get<bool>());

  Json synced = overlaysPage(inputs(nullptr, kToken));
  EXPECT_EQ(synced["notice"], nullptr);
  EXPECT_EQ(synced["frames"][0]["frame"]["url"],
            "https://kavro.example/widget/alert?kind=gift&token=t%261");
  // These indexes rely on the order of the built-in widget list. A widget's own query comes before
  // the token, and one without a query gets the token alone.
  EXPECT_EQ(synced["widgets"][10]["link"]["url"],
            "https://kavro.example/widget/firework?widget=firework&token=t%261");
  EXPECT_EQ(synced["widgets"][13]["link"]["url"],
            "https://kavro.example/widget/total-follow?token=t%261");
}

TEST_F(OverlayPagesTest, HugeAndMistypedRecordsNeverBreakAPage) {
  Json many = Json::array();
  for (int i = 0; i < 5000; ++i) many.push_back({{"kind", "gift"}, {"enabled", i % 2 == 0}});
  // The first document has the right shape but 5000 entries per list, the second has wrong types
  // at the top level, and the third has them one level down, with objects where arrays belong.
  const Json docs[] = {
      Json{{"alerts", many}, {"goals", {{"rows", many}}}, {"effects", {{"effects", many}}}},
      Json{{"alerts", "x"}, {"goals", Json::array()}, {"effects", 4}},
      Json{{"alerts", {{"kind", "gift"}}},
           {"goals", {{"rows", "x"}, {"source", 3}}},
           {"effects", {{"effects", {{"name", 5}}}, {"source", Json::array()}}}},
  };
  for (const Json& doc : docs) {
    PageInputs in = inputs(&doc, kToken);
    EXPECT_EQ(overlaysPage(in)["kind"], "overlays");
    // The studio lists alerts as they came, so its lines need a cap; the other pages stay at 3, 4
    // and 6 because entries are laid over fixed defaults.
    EXPECT_LE(overlaysPage(in)["summary"][0]["lines"].size(), 50u);
    EXPECT_EQ(alertsPage(in, "alerts-gifts", "gift")["cards"].size(), 3u);
    EXPECT_EQ(goalsPage(in)["cards"].size(), 4u);
    EXPECT_EQ(effectsPage(in, "burst")["effects"].size(), 6u);
  }
}

}  // namespace
}  // namespace kavro::shell::app::overlays
