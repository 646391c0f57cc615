// The social, challenge and account settings records: how a synced record is completed and kept
// in shape, the badges, the design links and the handle the settings page sends.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/i18n/localisation.hpp"
#include "core/shell/features/challenges/challenge_settings.hpp"
#include "core/shell/features/settings/account_settings.hpp"
#include "core/shell/features/social/social_settings.hpp"

namespace kavro::shell::app {
namespace {

TEST(SocialRecord, MaxVisibleFallsBackToSixAndStaysWithinOneToTwelve) {
  // Zero counts as "not set" and gives 6, while other numbers are rounded and then held to the
  // range: 3.6 gives 4, -3 gives 1 and 20 gives 12. Texts, booleans and NaN are not usable numbers
  // and give 6 too.
  const struct {
    Json given;
    int expected;
  } cases[] = {
      {nullptr, 6},
      {0, 6},
      {20, 12},
      {12, 12},
      {1, 1},
      {-3, 1},
      {"4", 6},
      {true, 6},
      {3.6, 4},
      {7, 7},
      {std::numeric_limits<double>::quiet_NaN(), 6},
  };
  for (const auto& c : cases) {
    // Null is passed as a missing value here, while the record below holds the key with a null in
    // it; both must give 6.
    EXPECT_EQ(social::maxVisibleOf(c.given.is_null() ? nullptr : &c.given), c.expected)
        << c.given.dump();
    Json synced = {{"maxVisible", c.given}};
    Json record = social::normalise(&synced);
    EXPECT_EQ(record["maxVisible"], c.expected) << c.given.dump();
  }
}

TEST(SocialRecord, AccountsAreNormalisedWithDefaultsForNoneAndOneForNothingUsable) {
  Json none = social::normalise(nullptr);
  ASSERT_EQ(none["accounts"].size(), 5u);
  // Comparing the whole object also pins the set of keys, so an added or missing one fails.
  EXPECT_EQ(none["accounts"][0], (Json{{"id", "tiktok"},
                                       {"name", "TikTok"},
                                       {"handle", "@kavro"},
                                       {"icon", "music2"},
                                       {"url", ""},
                                       {"enabled", true}}));
  EXPECT_EQ(none["accounts"][2]["handle"], "KAVRO Live");
  EXPECT_FALSE(none["accounts"][3]["enabled"]);
  EXPECT_EQ(none["accounts"][4]["name"], "X / Twitter");
  EXPECT_EQ(none["displayLayout"], "list");
  EXPECT_EQ(none["displayStyle"], "brand");
  EXPECT_EQ(none["showIcons"], true);
  EXPECT_EQ(none["rtl"], true);
  EXPECT_EQ(none["source"], "default");
  // An empty list is treated like no record at all and gets the five defaults.
  Json emptyList = {{"accounts", Json::array()}};
  EXPECT_EQ(social::normalise(&emptyList)["accounts"].size(), 5u);

  // A list with entries of which none is an object gives a single placeholder account, not the
  // five defaults.
  Json unusable = {{"accounts", Json::array({1, "x", nullptr})}};
  Json nothing = social::normalise(&unusable);
  ASSERT_EQ(nothing["accounts"].size(), 1u);
  EXPECT_EQ(nothing["accounts"][0]["id"], "social");
  EXPECT_EQ(nothing["accounts"][0]["name"], "Social");
  EXPECT_EQ(nothing["accounts"][0]["icon"], "link");

  // Each entry covers a different gap. The second has no id and takes its name, "Kick", and its
  // handle 5 is not a text and becomes empty. The third has neither id nor name, so it is called
  // "Social" and gets a generated id. The 42 is dropped, which leaves three.
  Json synced = {
      {"accounts", Json::array({Json{{"id", "ig"}, {"name", "Insta"}, {"enabled", false}},
                                Json{{"name", "Kick"}, {"handle", 5}},
                                Json{{"enabled", "no"}, {"url", "https://a.example"}}, 42})},
      {"displayStyle", "neon"},
      {"showIcons", "yes"}};
  Json record = social::normalise(&synced);
  ASSERT_EQ(record["accounts"].size(), 3u);
  EXPECT_EQ(record["accounts"][0]["id"], "ig");
  EXPECT_FALSE(record["accounts"][0]["enabled"]);
  EXPECT_EQ(record["accounts"][1]["id"], "Kick");
  EXPECT_EQ(record["accounts"][1]["handle"], "");
  EXPECT_EQ(record["accounts"][2]["name"], "Social");
  EXPECT_EQ(record["accounts"][2]["id"].get<std::string>().size(), 36u);  // a new UUID
  EXPECT_TRUE(record["accounts"][2]["enabled"]);                          // only false disables
  EXPECT_EQ(record["accounts"][2]["url"], "https://a.example");
  EXPECT_EQ(record["displayStyle"], "neon");
  EXPECT_EQ(record["showIcons"], true);
}

TEST(SocialRecord, Badges) {
  auto entry = [](std::string id, std::string name, std::string icon) {
    return Json{{"id", id}, {"name", name}, {"icon", icon}};
  };
  // The platform can be recognised by id, name or icon, and letter case does not matter: "YouTube"
  // as an id is enough for "YT". Other accounts get the first two characters of the name in
  // capitals, "kick" giving "KI". With icons off even a known platform shows one letter, and an
  // empty name gives an empty badge.
  const struct {
    Json account;
    bool icons;
    std::string expected;
  } cases[] = {
      {entry("a1", "My TikTok", "link"), true, "TT"},
      {entry("tiktok", "Main", "link"), true, "TT"},
      {entry("a2", "Pics", "instagram"), true, "IG"},
      {entry("YouTube", "Videos", "play"), true, "YT"},
      {entry("s", "Snapchat", "camera"), true, "SC"},
      {entry("t", "Birds", "twitter"), true, "X"},
      {entry("x", "X / Twitter", "bird"), true, "X"},
      {entry("k", "kick", "link"), true, "KI"},
      {entry("k", "ع", "link"), true, "ع"},
      {entry("tiktok", "tiktok", "music2"), false, "T"},
      {entry("k", "", "link"), false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(social::badge(c.account, c.icons), c.expected) << c.account.dump();
  }
}

TEST(SocialRecord, PreviewTakesTheEnabledHandlesUpToMaxVisible) {
  Json record = social::normalise(nullptr);
  std::size_t shown = 0;
  // The default limit is 6, so the count of 3 comes from the accounts themselves and not from
  // maxVisible.
  EXPECT_EQ(social::previewMessage(record, &shown),
            "TikTok: @kavro  |  Instagram: @kavro  |  YouTube: KAVRO Live");
  EXPECT_EQ(shown, 3u);
  record["maxVisible"] = 1;
  EXPECT_EQ(social::previewMessage(record), "TikTok: @kavro");
  // A handle of blanks is skipped before the limit is applied. Otherwise TikTok would use up the
  // single place and the message would be empty.
  record["accounts"][0]["handle"] = "  ";
  EXPECT_EQ(social::previewMessage(record), "Instagram: @kavro");
  EXPECT_EQ(social::visibleAccounts(record).size(), 1u);
  for (Json& entry : record["accounts"]) entry["enabled"] = false;
  // shown still holds 3 from the first call, so this also checks that it is written when nothing
  // is left to show.
  EXPECT_EQ(social::previewMessage(record, &shown), "");
  EXPECT_EQ(shown, 0u);
}

TEST(SocialRecord, DesignLinksFollowTheDraftOnlyForTheCurrentDesign) {
  mirror::WidgetAccess access{"https://kavro.example", "kwt a+b", "kwt a+b"};
  Json draft = social::normalise(nullptr);
  // Both values differ from the defaults, so the "current" link proves that it reads style and
  // layout from the draft, while glassTicker keeps its own style and "compact".
  draft["displayStyle"] = "neon";
  draft["displayLayout"] = "cards";
  EXPECT_EQ(social::designLink(access, social::designOf(draft, "current")),
            "https://kavro.example/widget/social?token=kwt%20a%2Bb&style=neon&layout=cards");
  EXPECT_EQ(
      social::designLink(access, social::designOf(draft, "glassTicker")),
      "https://kavro.example/widget/social?token=kwt%20a%2Bb&style=glassTicker&layout=compact");
  // An unescaped "&" would end the style value and start a new query parameter.
  draft["displayStyle"] = "a&b";
  EXPECT_EQ(social::designLink(access, social::designOf(draft, "current")),
            "https://kavro.example/widget/social?token=kwt%20a%2Bb&style=a%26b&layout=cards");
  // Without a token there is no link at all, rather than one with an empty token.
  access.token.clear();
  EXPECT_EQ(social::designLink(access, social::designOf(draft, "holoStack")), "");
}

// Synced values are laid over the defaults one by one, down into the nested rules, and a value of
// the wrong type leaves its default in place.
TEST(ChallengeSettings, SyncedSectionsAreLaidOverTheDefaults) {
  Json none = challenges::settingsOver(nullptr);
  EXPECT_EQ(none, challenges::defaults());
  EXPECT_EQ(challenges::subathonRuleCount(none), 4);
  EXPECT_EQ(challenges::previewText(none, "coins"), "5 rows - 60s");
  EXPECT_EQ(challenges::previewText(none, "gift"), "Team 1: Rose vs Team 2: TikTok");
  EXPECT_EQ(challenges::previewText(none, "teams"), "Team 1 vs Team 2 - step 10");
  EXPECT_EQ(challenges::previewText(none, "subathon"), "60m start - 4 rules");

  // Mixes good and bad values in one record. A section that is not an object falls back whole, an
  // empty gift list keeps the default gifts, and a list with entries replaces the default list.
  Json synced = {
      {"gift", {{"teamAName", "Lions"}, {"durationSeconds", "90"}}},
      {"coins", "not a section"},
      {"teams",
       {{"teamAGifts", Json::array()},
        {"teamBGifts", Json::array({Json{{"name", "Galaxy"}}})},
        {"stepPoints", 25}}},
      {"subathon", {{"likes", {{"enabled", false}}}, {"gift", {{"enabled", "no"}}}, {"follow", 3}}},
      {"source", "dashboard"}};
  Json settings = challenges::settingsOver(&synced);
  EXPECT_EQ(settings["gift"]["teamAName"], "Lions");
  EXPECT_EQ(settings["gift"]["durationSeconds"], 60);  // a text is not a number
  EXPECT_EQ(settings["gift"]["teamBName"], "Team 2");
  EXPECT_EQ(settings["coins"], challenges::defaults()["coins"]);
  EXPECT_EQ(settings["teams"]["teamAGifts"], challenges::defaults()["teams"]["teamAGifts"]);
  EXPECT_EQ(settings["teams"]["teamBGifts"].size(), 1u);
  EXPECT_EQ(settings["teams"]["stepPoints"], 25);
  EXPECT_EQ(settings["subathon"]["likes"]["enabled"], false);
  // Switching a rule off must not lose its other values; "every" still comes from the defaults.
  EXPECT_EQ(settings["subathon"]["likes"]["every"], 100);
  // The text "no" is not a boolean, so the default true stays.
  EXPECT_EQ(settings["subathon"]["gift"]["enabled"], true);
  EXPECT_EQ(settings["subathon"]["follow"]["seconds"], 30);
  EXPECT_EQ(settings["source"], "dashboard");
  // Of the four default rules just "likes" is off. The bad values for gift and follow leave those
  // rules on, so three are counted.
  EXPECT_EQ(challenges::subathonRuleCount(settings), 3);
  EXPECT_EQ(challenges::previewText(settings, "teams"), "Team 1 vs Team 2 - step 25");
}

TEST(ChallengeSettings, WidgetLinksAndAlternates) {
  mirror::WidgetAccess access{"https://kavro.example", "kwt 1", "kwt 1"};
  // The path is not built from the key: "coins" leads to supporters-challenge.
  EXPECT_EQ(challenges::widgetUrl(access, "coins", false),
            "https://kavro.example/widget/supporters-challenge?token=kwt%201");
  EXPECT_EQ(challenges::widgetUrl(access, "teams", true),
            "https://kavro.example/widget/team-scores-copy3?token=kwt%201");
  // An unknown key and, below, a missing token both give an empty text instead of a broken link.
  EXPECT_EQ(challenges::widgetUrl(access, "nope", false), "");
  access.token.clear();
  EXPECT_EQ(challenges::widgetUrl(access, "gift", false), "");
}

TEST(AccountSettings, HandlesKeepOneLeadingAtSign) {
  // Blanks and all leading at signs are removed first, then one sign is put back for the sent form
  // if anything is left. So "@@name " gives "@name" and "name", "@@@" gives two empty texts, and
  // the sign inside "na@me" stays.
  const struct {
    std::string given;
    std::string sent;
    std::string bare;
  } cases[] = {
      {"@@name ", "@name", "name"}, {"@", "", ""},   {"", "", ""}, {"  name", "@name", "name"},
      {"na@me", "@na@me", "na@me"}, {"@@@", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(account_settings::normaliseHandle(c.given), c.sent) << c.given;
    EXPECT_EQ(account_settings::bareHandle(c.given), c.bare) << c.given;
  }
}

TEST(AccountSettings, SyncedAccountOfWrongTypesStartsFromItsDefaults) {
  // Without a document the account is complete anyway, so the page has a value for each field and
  // preference.
  Json empty = account_settings::accountOf(nullptr);
  EXPECT_EQ(empty, (Json{{"displayName", ""},
                         {"email", ""},
                         {"tiktokHandle", ""},
                         {"timezone", "America/Los_Angeles"},
                         {"preferences",
                          {{"emailNotifications", true},
                           {"dashboardSounds", false},
                           {"betaFeatures", false},
                           {"publicRankingPage", false}}}}));
  // Each bad value falls back alone: the name 7 becomes empty and the preference "no" becomes the
  // default true, while their valid neighbours are kept.
  Json doc = {{"setup",
               {{"account",
                 {{"displayName", 7},
                  {"email", "sara@example.com"},
                  {"timezone", "Asia/Riyadh"},
                  {"preferences", {{"emailNotifications", "no"}, {"betaFeatures", true}}}}}}}};
  Json account = account_settings::accountOf(&doc);
  EXPECT_EQ(account["displayName"], "");
  EXPECT_EQ(account["email"], "sara@example.com");
  EXPECT_EQ(account["timezone"], "Asia/Riyadh");
  EXPECT_EQ(account["preferences"]["emailNotifications"], true);
  EXPECT_EQ(account["preferences"]["betaFeatures"], true);
  // Preferences that are not an object are replaced whole, so betaFeatures, true a moment ago,
  // goes back to false.
  doc["setup"]["account"]["preferences"] = "all";
  EXPECT_EQ(account_settings::accountOf(&doc)["preferences"], empty["preferences"]);
}

TEST(AccountSettings, SaveRefusesControlCharactersAndOverlongHandles) {
  Json draft = account_settings::accountOf(nullptr);
  // Preparing also cleans the handle: the result holds "@sara", with one sign and no trailing
  // space.
  draft["tiktokHandle"] = "@@sara ";
  account_settings::Prepared ok = account_settings::prepareForSave(draft);
  EXPECT_FALSE(ok.problem);
  EXPECT_EQ(ok.record["tiktokHandle"], "@sara");
  draft["tiktokHandle"] = std::string(10'000, 'a');
  EXPECT_TRUE(account_settings::prepareForSave(draft).problem);
  draft["tiktokHandle"] = "sa\x01ra";
  EXPECT_TRUE(account_settings::prepareForSave(draft).problem);
  // The handle is made valid again first, so the refusal below can come from the line break in the
  // display name alone.
  draft["tiktokHandle"] = "sara";
  draft["displayName"] = "Sara\nLine";
  EXPECT_TRUE(account_settings::prepareForSave(draft).problem);
}

}  // namespace
}  // namespace kavro::shell::app
