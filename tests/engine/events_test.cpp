/*
 * Checks the builders that make artificial live events and the filler that turns an event into
 * message text. demoEvent works from a kind name, manualSimulatorEvent from a SimulatorForm and
 * ruleTestEvent from a rule's Json, and the tests compare the fields of the Json they return. Much
 * of the coverage is about defaults: blank, missing, malformed or unknown input has to give a
 * usable event instead of an error. The last test passes hand-written events to
 * fillMessageTemplate, where the order of replacement affects the result.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/engine/events.hpp"
#include "core/engine/message_template.hpp"

namespace kavro::engine {
namespace {

// Checks shape only: 36 characters, a dash after the first eight, and the version digit 4 at index
// 14 (8 + 1 + 4 + 1), where the third group starts. The other dashes and the hex digits are not
// examined.
bool isUuid(const std::string& text) {
  return text.size() == 36 && text[8] == '-' && text[14] == '4';
}

TEST(DemoEvent, EachKind) {
  struct Case {
    const char* kind;
    Json expected;  // without the id
  };
  // The last row uses an unknown kind and expects the same event as "gift", which pins the
  // fallback.
  const std::vector<Case> cases = {
      {"comment", Json::parse(R"({"source":"comment","kind":"comment","comment":".say hello"})")},
      {"country", Json::parse(R"({"source":"alert","kind":"gift","giftName":"Rose","giftCoins":1,
                                  "countryCode":"AE","countryName":"United Arab Emirates"})")},
      {"topFan", Json::parse(R"({"source":"comment","kind":"comment","comment":"fire",
                                 "isTopFan":true,"supporterRank":1})")},
      {"join", Json::parse(R"({"source":"join","kind":"join"})")},
      {"gift",
       Json::parse(R"({"source":"alert","kind":"gift","giftName":"Galaxy","giftCoins":1000})")},
      {"anything",
       Json::parse(R"({"source":"alert","kind":"gift","giftName":"Galaxy","giftCoins":1000})")},
  };
  // Duplicates collapse in the set, so its final size equals the number of cases only if every
  // call made a fresh id.
  std::set<std::string> ids;
  for (const auto& c : cases) {
    Json event = demoEvent(c.kind);
    // Has to stop the test here, because the string conversions below throw when the id has
    // another type.
    ASSERT_TRUE(event["id"].is_string());
    EXPECT_TRUE(isUuid(event["id"])) << event["id"];
    ids.insert(event["id"].get<std::string>());
    EXPECT_EQ(event["username"], "sampleviewer");
    EXPECT_EQ(event["displayName"], "sampleviewer");
    // With the shared keys erased from a copy, the whole remainder is compared, so an unexpected
    // extra field fails the case just as a missing one does.
    Json rest = event;
    for (const char* key : {"id", "username", "displayName"}) rest.erase(key);
    EXPECT_EQ(rest, c.expected) << c.kind;
  }
  EXPECT_EQ(ids.size(), cases.size());
}

TEST(ManualSimulatorEvent, LikeWithAtNameAndEmptyCoins) {
  SimulatorForm form;
  form.kind = "like";
  // The leading @ and the trailing blank must both go, leaving "viewer1".
  form.username = "@viewer1 ";
  form.coins = "";
  Json event = manualSimulatorEvent(form);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(event["id"].get<std::string>().rfind("manual-", 0), 0u);
  EXPECT_EQ(event["source"], "alert");
  EXPECT_EQ(event["kind"], "like");
  EXPECT_EQ(event["username"], "viewer1");
  EXPECT_EQ(event["displayName"], "viewer1");
  // For a like, the form's coins text supplies totalLikes, and an empty text counts as 0.
  EXPECT_EQ(event["totalLikes"], 0);
  // The test never sets a country, so AE is the form's default; the name simply repeats the code.
  EXPECT_EQ(event["countryCode"], "AE");
  EXPECT_EQ(event["countryName"], "AE");
}

TEST(ManualSimulatorEvent, KindsAndFieldCleanup) {
  // The kind stays at the form's default, which yields a gift.
  SimulatorForm gift;
  gift.giftName = "  ";
  gift.coins = "abc";
  gift.country = " sa ";
  Json g = manualSimulatorEvent(gift);
  EXPECT_EQ(g["giftName"], "Rose");
  EXPECT_EQ(g["giftCoins"], 0);
  EXPECT_EQ(g["countryCode"], "SA");

  // The coins field takes numbers as well as text: -7 is raised to 0, and " 25 " is trimmed and
  // read as 25.
  gift.coins = -7;
  EXPECT_EQ(manualSimulatorEvent(gift)["giftCoins"], 0);
  gift.coins = " 25 ";
  EXPECT_EQ(manualSimulatorEvent(gift)["giftCoins"], 25);

  SimulatorForm comment;
  comment.kind = "comment";
  comment.comment = "   ";
  comment.country = "";
  comment.username = "   ";
  Json c = manualSimulatorEvent(comment);
  EXPECT_EQ(c["source"], "comment");
  EXPECT_EQ(c["comment"], ".say hello");
  EXPECT_EQ(c["username"], "sampleviewer");
  // An empty country leaves both keys out instead of storing empty strings. contains() is needed
  // because operator[] on a mutable object would insert the missing key.
  EXPECT_FALSE(c.contains("countryCode"));
  EXPECT_FALSE(c.contains("countryName"));
  EXPECT_FALSE(c.contains("giftName"));

  SimulatorForm other;
  other.kind = "superfan";
  EXPECT_EQ(manualSimulatorEvent(other)["isSuperFan"], true);
  other.kind = "join";
  EXPECT_EQ(manualSimulatorEvent(other)["source"], "join");
  // An unknown kind becomes a follow here, whereas demoEvent falls back to a gift.
  other.kind = "dance";
  EXPECT_EQ(manualSimulatorEvent(other)["kind"], "follow");
}

TEST(RuleTestEvent, SpecificGiftWithZeroCoinsAndCountries) {
  // A minimum of 0 still gives a gift of 1 coin, and the first entry of the country list is
  // trimmed and upper-cased, so " sa, ae" yields SA.
  Json rule = Json{
      {"trigger", "specificGift"}, {"giftName", "Lion"}, {"minCoins", 0}, {"countries", " sa, ae"}};
  Json event = ruleTestEvent(rule);
  EXPECT_TRUE(isUuid(event["id"]));
  EXPECT_EQ(event["source"], "alert");
  EXPECT_EQ(event["kind"], "gift");
  EXPECT_EQ(event["giftName"], "Lion");
  EXPECT_EQ(event["giftCoins"], 1);
  EXPECT_EQ(event["username"], "sampleviewer");
  EXPECT_EQ(event["countryCode"], "SA");
  EXPECT_EQ(event["countryName"], "SA");
}

TEST(RuleTestEvent, ByTrigger) {
  Json comment = ruleTestEvent(
      Json{{"trigger", "specificComment"}, {"moderatorsOnly", true}, {"specificUser", "bob"}});
  EXPECT_EQ(comment["comment"], ".test");
  EXPECT_EQ(comment["isModerator"], true);
  EXPECT_EQ(comment["username"], "bob");
  EXPECT_FALSE(comment.contains("countryCode"));

  Json emote = ruleTestEvent(Json{{"trigger", "topFanEmote"}});
  EXPECT_EQ(emote["comment"], "top fan");
  EXPECT_EQ(emote["isTopFan"], true);
  EXPECT_EQ(emote["supporterRank"], 1);

  // joinUsername wins over specificUser when a join rule has both.
  Json join = ruleTestEvent(
      Json{{"trigger", "specificJoin"}, {"specificUser", "a"}, {"joinUsername", "sam"}});
  EXPECT_EQ(join["source"], "join");
  EXPECT_EQ(join["username"], "sam");
  EXPECT_EQ(join["displayName"], "sam");

  // The like count is at least 1: the text "0" and a missing minimum both give 1, while 500 is
  // kept.
  EXPECT_EQ(ruleTestEvent(Json{{"trigger", "minLikes"}, {"minLikes", "0"}})["totalLikes"], 1);
  EXPECT_EQ(ruleTestEvent(Json{{"trigger", "minLikes"}})["totalLikes"], 1);
  EXPECT_EQ(ruleTestEvent(Json{{"trigger", "minLikes"}, {"minLikes", 500}})["totalLikes"], 500);
  EXPECT_EQ(ruleTestEvent(Json{{"trigger", "follow"}})["kind"], "follow");
  EXPECT_EQ(ruleTestEvent(Json{{"trigger", "superfan"}})["isSuperFan"], true);

  // An unknown trigger gives a gift, and a list of only commas and blanks holds no country, so no
  // country key is written.
  Json fallback = ruleTestEvent(Json{{"trigger", "whatever"}, {"countries", " , ,"}});
  EXPECT_EQ(fallback["giftName"], "Galaxy");
  EXPECT_EQ(fallback["giftCoins"], 100);
  EXPECT_FALSE(fallback.contains("countryCode"));
  EXPECT_NO_THROW(ruleTestEvent(Json()));
}

TEST(MessageTemplate, Placeholders) {
  Json gift = Json{{"username", "top_viewer"},
                   {"displayName", "TopViewer"},
                   {"giftName", "Rose"},
                   {"giftCoins", 5}};
  EXPECT_EQ(fillMessageTemplate("Thank you {user} for {gift} x{coins}", gift),
            "Thank you TopViewer for Rose x5");
  // Without a display name, {user} falls back to the username.
  gift.erase("displayName");
  EXPECT_EQ(fillMessageTemplate("Thank you {user} for {gift} x{coins}", gift),
            "Thank you top_viewer for Rose x5");

  Json both = Json{{"countryCode", "AE"}, {"countryName", "United Arab Emirates"}};
  EXPECT_EQ(fillMessageTemplate("{country}", both), "AE");
  EXPECT_EQ(fillMessageTemplate("{country}", Json{{"countryName", "Kuwait"}}), "Kuwait");
  // An empty code still counts as present and hides the name, but a null code counts as absent and
  // lets the name through.
  EXPECT_EQ(fillMessageTemplate("{country}", Json{{"countryCode", ""}, {"countryName", "Kuwait"}}),
            "");
  EXPECT_EQ(
      fillMessageTemplate("{country}", Json{{"countryCode", nullptr}, {"countryName", "Kuwait"}}),
      "Kuwait");

  // Later placeholders act on text inserted by earlier ones.
  Json comment = Json{{"comment", "{gift}"},
                      {"giftName", "Lion"},
                      {"displayName", "{country} fan"},
                      {"countryCode", "SA"}};
  EXPECT_EQ(fillMessageTemplate("{comment}", comment), "{gift}");  // {gift} runs before {comment}
  // {user} first becomes "{country} fan", and the later {country} step turns that into "SA fan".
  EXPECT_EQ(fillMessageTemplate("{user}: {gift}", comment), "SA fan: Lion");
  // A value that contains its own placeholder is not expanded again.
  EXPECT_EQ(fillMessageTemplate("{user}{user}", Json{{"displayName", "{user}"}}), "{user}{user}");

  // Known placeholders without a value become empty, hence the two spaces in a row after 2.5.
  // Names are case-sensitive, so {Gift} stays as written, like {unknown}.
  Json likes = Json{{"totalLikes", 1000}, {"giftCoins", 2.5}};
  EXPECT_EQ(fillMessageTemplate("{likes} {coins} {comment}{username} {Gift} {unknown}", likes),
            "1000 2.5  {Gift} {unknown}");
  EXPECT_EQ(fillMessageTemplate("plain", Json()), "plain");
  EXPECT_EQ(fillMessageTemplate("{user}", Json()), "");
}

}  // namespace
}  // namespace kavro::engine
