/*
 * Pins down how rule sets are cleaned, stored and seeded. normalizeActionsConfig() turns arbitrary
 * JSON into a set with its lists in place, bad entries dropped, defaults filled in and a text id
 * on each rule, while unknown members pass through. The load and store functions put that same
 * shape into a key-value store and fall back to defaults when the stored text can't be used. A
 * rule the tests return to is that normalising its own output changes nothing, so a set can go
 * through storage repeatedly without drifting. The last tests cover the demo set, which is built
 * around the groups and country records of the current one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "core/common/text.hpp"
#include "core/engine/records.hpp"
#include "core/store/keys.hpp"

namespace kavro::engine {
namespace {

// Wraps one rule in a set and returns it as normalised. at(0) throws if the rule was dropped,
// where [0] on this non-const array would quietly add a null and hide the loss.
Json normalizedRule(const Json& rule) {
  Json config = normalizeActionsConfig(Json{{"rules", Json::array({rule})}});
  return config["rules"].at(0);
}

Json normalizedScreen(const Json& screen) {
  Json config = normalizeActionsConfig(Json{{"screens", Json::array({screen})}});
  return config["screens"].at(0);
}

// Lists the members in iteration order, so tests can see whether normalising moved any of them.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(NormalizeActionsConfig, OutputsKeepKnownValuesInOrderWithRepeats) {
  struct Case {
    Json outputs;
    Json expected;
  };
  // Unknown entries are dropped, while order and repeats stay. Names are case-sensitive, so of 1,
  // "control", null, "TTS" and "tts" only "control" and "tts" remain. If nothing is left, the list
  // becomes ["message"], so a rule never ends up without an output.
  const std::vector<Case> cases = {
      {Json::array({"sound", "message", "message"}), Json::array({"message", "message"})},
      {Json::array({"sound"}), Json::array({"message"})},
      {Json::array(), Json::array({"message"})},
      {Json("message"), Json::array({"message"})},
      {Json::array({1, "control", nullptr, "TTS", "tts"}), Json::array({"control", "tts"})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizedRule(Json{{"outputs", c.outputs}})["outputs"], c.expected) << c.outputs;
  }
  EXPECT_EQ(normalizedRule(Json::object())["outputs"], Json::array({"message"}));
}

TEST(NormalizeActionsConfig, ScreenNumbersAndLimits) {
  struct Case {
    Json maxQueue;
    Json number;
    double expectedQueue;
    double expectedNumber;
  };
  // Zero, null, unreadable and infinite values take the default; after that the fraction is cut
  // off and the result raised to at least 1. The order matters for 0.5: it is not zero, so it
  // avoids the default of 25, is cut to 0 and then raised to 1. "7.9" gives 7 and -4 gives 1.
  const std::vector<Case> cases = {
      {"abc", 2, 25, 2},         {0.5, "3", 1, 3}, {"7.9", 2.9, 7, 2},      {0, 0, 25, 1},
      {nullptr, nullptr, 25, 1}, {-4, -2, 1, 1},   {"1e999", "NaN", 25, 1}, {true, "-0", 1, 1},
  };
  for (const auto& c : cases) {
    Json screen =
        normalizedScreen(Json{{"id", "screen-x"}, {"maxQueue", c.maxQueue}, {"number", c.number}});
    EXPECT_EQ(screen["maxQueue"].get<double>(), c.expectedQueue) << c.maxQueue;
    EXPECT_EQ(screen["number"].get<double>(), c.expectedNumber) << c.number;
  }
  // Absent fields: number 1, queue 25, online.
  Json bare = normalizedScreen(Json::object());
  // The whole object is compared, which also shows that a screen without an id is not given one,
  // unlike a rule.
  EXPECT_EQ(bare, (Json{{"number", 1}, {"maxQueue", 25}, {"online", true}}));
}

TEST(NormalizeActionsConfig, ScreenIsOfflineOnlyForExactlyFalse) {
  EXPECT_FALSE(normalizedScreen(Json{{"online", false}})["online"].get<bool>());
  // Values that elsewhere count as false, such as 0 and null, leave the screen online here.
  for (const Json& value : {Json("false"), Json(0), Json(nullptr), Json(true)}) {
    EXPECT_TRUE(normalizedScreen(Json{{"online", value}})["online"].get<bool>()) << value;
  }
}

TEST(NormalizeActionsConfig, DurationAndDisplaySizes) {
  struct Case {
    const char* field;
    Json value;
    double expected;
  };
  // Zero, null and unreadable text take the field's default, and other numbers are pulled into its
  // range: an avatarSize of 1000 becomes 360, 10 becomes 40 and 0 becomes 150. Unlike the screen
  // limits, fractions are kept, so 2.5 seconds stay 2.5. The two infinities differ: "Infinity"
  // gives the default of 5, but "-Infinity" is raised to the minimum of 1.
  const std::vector<Case> cases = {
      {"duration", 0, 5},          {"duration", -3, 1},          {"duration", "2", 2},
      {"duration", nullptr, 5},    {"duration", "abc", 5},       {"duration", 2.5, 2.5},
      {"duration", "Infinity", 5}, {"duration", "-Infinity", 1}, {"avatarSize", 1000, 360},
      {"avatarSize", 10, 40},      {"avatarSize", 0, 150},       {"avatarSize", "x", 150},
      {"nameSize", 5, 10},         {"nameSize", nullptr, 28},    {"messageSize", 100, 80},
      {"messageSize", "30", 30},   {"messageSize", 1e308, 80},
  };
  for (const auto& c : cases) {
    Json rule = normalizedRule(Json{{c.field, c.value}});
    // Stops here if the field is still text, because get<double>() would throw on it.
    ASSERT_TRUE(rule[c.field].is_number()) << c.field << " " << c.value;
    EXPECT_EQ(rule[c.field].get<double>(), c.expected) << c.field << " " << c.value;
  }
  // Whole values are written as integers, so the stored text reads "2", not "2.0".
  EXPECT_EQ(normalizedRule(Json{{"duration", "2"}})["duration"].dump(), "2");
}

TEST(NormalizeActionsConfig, ColoursAndFontsDefaultOnlyWhenNotSet) {
  // Empty text and the number 0 both count as not set, so they give way to the default just like a
  // missing member.
  Json rule = normalizedRule(Json{{"borderColor", ""}, {"nameColor", "#00ff00"}, {"nameFont", 0}});
  EXPECT_EQ(rule["borderColor"], "#ff0000");
  EXPECT_EQ(rule["nameColor"], "#00ff00");
  EXPECT_EQ(rule["messageColor"], "#ffffff");
  EXPECT_EQ(rule["nameFont"], "Segoe UI");
  EXPECT_EQ(rule["messageFont"], "Segoe UI");
}

TEST(NormalizeActionsConfig, GiftPictureComesFromTheCatalogueWhenMissing) {
  GiftPictureLookup catalogue = [](std::string_view name) -> std::string {
    return common::toLower(common::trim(name)) == "rose" ? "/assets/tiktok-gifts/ae/rose.webp" : "";
  };
  // The auto return type copies the rule out, so the result outlives the config it was taken from.
  auto rule = [&](const Json& r) {
    return normalizeActionsConfig(Json{{"rules", Json::array({r})}}, catalogue)["rules"][0];
  };
  EXPECT_EQ(rule(Json{{"giftName", " rose "}})["giftImageUrl"],
            "/assets/tiktok-gifts/ae/rose.webp");
  // A picture the rule already has wins over the catalogue, even though "Rose" would be found
  // there.
  EXPECT_EQ(rule(Json{{"giftName", "Rose"}, {"giftImageUrl", "mine.png"}})["giftImageUrl"],
            "mine.png");
  EXPECT_EQ(rule(Json{{"giftName", "Unknown"}})["giftImageUrl"], "");
  // Without a catalogue the field is still written, empty.
  EXPECT_EQ(normalizedRule(Json{{"giftName", "Rose"}})["giftImageUrl"], "");
}

TEST(NormalizeActionsConfig, UntouchedFieldsStayAsTheyCame) {
  // Normalising does not judge these fields. Adding enabled would change what the rule does, since
  // matching treats a rule without it as disabled, and minCoins may stay text because matching
  // reads numeric text.
  Json rule = normalizedRule(Json{{"trigger", "bogus"}, {"minCoins", "12"}});
  EXPECT_FALSE(rule.contains("enabled"));
  EXPECT_FALSE(rule.contains("screen"));
  EXPECT_EQ(rule["trigger"], "bogus");
  EXPECT_EQ(rule["minCoins"], "12");
}

TEST(NormalizeActionsConfig, UnknownFieldsSurviveRoundTripsInTheirOrder) {
  Json input = Json::parse(R"({
    "version": 7, "rules": [{"zeta": {"deep": [1, 2]}, "id": "r1", "alpha": null,
                             "outputs": ["tts"], "duration": 3}],
    "allEnabled": false, "screens": [{"label": "Main", "id": "screen-1", "number": 1,
                                      "maxQueue": 4, "online": true, "extra": "x"}],
    "groups": [{"id": "g1", "name": "G", "color": "red"}], "countryRecords": [{"code": "AE"}],
    "tail": "kept"})");
  Json once = normalizeActionsConfig(input);
  EXPECT_EQ(keysOf(once), (std::vector<std::string>{"version", "rules", "allEnabled", "screens",
                                                    "groups", "countryRecords", "tail"}));
  EXPECT_EQ(once["allEnabled"], false);
  EXPECT_EQ(once["groups"], input["groups"]);
  EXPECT_EQ(once["countryRecords"], input["countryRecords"]);
  EXPECT_EQ(once["screens"][0], input["screens"][0]);
  const Json& rule = once["rules"][0];
  std::vector<std::string> keys = keysOf(rule);
  // Guards the begin() + 5 below, which would run past the end of a shorter list.
  ASSERT_GE(keys.size(), 5u);
  // The members that came in keep their places, so defaults that were missing may only be added
  // behind these five.
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 5),
            (std::vector<std::string>{"zeta", "id", "alpha", "outputs", "duration"}));
  EXPECT_EQ(rule["zeta"], input["rules"][0]["zeta"]);
  EXPECT_TRUE(rule["alpha"].is_null());

  // Storing and reading back changes nothing, and normalising again is a no-op.
  Json reread = Json::parse(once.dump());
  // Comparing the dumped text is stricter than comparing values: member order and the way numbers
  // are written must match too.
  EXPECT_EQ(normalizeActionsConfig(reread).dump(), once.dump());
}

TEST(NormalizeActionsConfig, BadInputNormalisesWithoutThrowing) {
  const Json empty = Json::parse(
      R"({"allEnabled": true, "groups": [], "countryRecords": [], "screens": [], "rules": []})");
  // Nothing here is an object with usable members, so each value gives the same empty set, with
  // all actions enabled.
  for (const Json& value :
       {Json(), Json(5), Json("text"), Json::array({1, 2}), Json::object(), Json(std::nan(""))}) {
    EXPECT_EQ(normalizeActionsConfig(value), empty) << value;
  }
  // Only objects survive as screens or rules, so one of four screens and one of five rules remain.
  // Within a surviving rule, values of the wrong type fall back to the field's default instead of
  // costing the whole rule.
  Json mixed = normalizeActionsConfig(Json::parse(R"({
    "allEnabled": null, "groups": "g", "countryRecords": {"a": 1},
    "screens": ["screen-1", null, 3, {"number": "2"}],
    "rules": [null, 5, "rule", [], {"id": "ok", "duration": {"x": 1}, "avatarSize": [1]}]})"));
  EXPECT_TRUE(mixed["allEnabled"].is_null());  // kept as given; read as "absent" = enabled
  EXPECT_TRUE(allEnabledOf(mixed));
  EXPECT_EQ(mixed["groups"], Json::array());
  EXPECT_EQ(mixed["countryRecords"], Json::array());
  ASSERT_EQ(mixed["screens"].size(), 1u);
  EXPECT_EQ(mixed["screens"][0]["number"], 2);
  ASSERT_EQ(mixed["rules"].size(), 1u);
  EXPECT_EQ(mixed["rules"][0]["id"], "ok");
  EXPECT_EQ(mixed["rules"][0]["duration"], 5);
  EXPECT_EQ(mixed["rules"][0]["avatarSize"], 150);
}

TEST(NormalizeActionsConfig, EveryRuleLeavesWithATextId) {
  const std::regex derived("synced-rule-[0-9a-f]{16}");
  struct Case {
    Json id;  // null here stands for "no id field"
    bool absent;
    std::string expected;  // empty: an id derived from the rule
  };
  // Text ids are kept and numbers become their text, so 2.5 gives "2.5". A missing id, null, empty
  // text, a boolean or an array can't serve as one, so an id is derived from the rule: the prefix
  // and 16 hex digits.
  const std::vector<Case> cases = {
      {Json("r-1"), false, "r-1"}, {Json(7), false, "7"},
      {Json(-3), false, "-3"},     {Json(12345678901234ULL), false, "12345678901234"},
      {Json(2.5), false, "2.5"},   {Json(), true, ""},
      {Json(), false, ""},         {Json(""), false, ""},
      {Json(true), false, ""},     {Json::array({1}), false, ""},
  };
  for (const Case& c : cases) {
    Json rule{{"trigger", "follow"}, {"name", "Hi"}};
    // Leaves the member out altogether for the absent row, which is a different input from an id
    // that is present but null.
    if (!c.absent) rule["id"] = c.id;
    Json once = normalizedRule(rule);
    ASSERT_TRUE(once["id"].is_string()) << c.id;
    const std::string id = once["id"];
    if (c.expected.empty()) {
      EXPECT_TRUE(std::regex_match(id, derived)) << c.id << " gave " << id;
    } else {
      EXPECT_EQ(id, c.expected);
    }
    // The same rule read again gets the same id, and a stored copy keeps it.
    EXPECT_EQ(normalizedRule(rule)["id"], id) << c.id;
    // The derived id is now an ordinary text id, so a second pass must keep it and not derive
    // another from the changed rule.
    EXPECT_EQ(normalizedRule(once), once) << c.id;
    // Normalising a rule by itself must give the same id as normalising it inside a set, or the
    // two paths would not recognise the same rule.
    EXPECT_EQ(normalizeActionRule(rule)["id"], id) << c.id;
  }
  // Copies of one rule without an id, and rules that differ, get ids of their own.
  Json set = normalizeActionsConfig(Json::parse(
      R"({"rules": [{"name": "a"}, {"name": "a"}, {"name": "b"}, {"id": 4, "name": "a"}]})"));
  std::vector<std::string> ids;
  for (const Json& rule : set["rules"]) ids.push_back(rule["id"]);
  // Equal rules derive equal ids, so the second copy is told apart by a "-2" suffix. The fourth
  // rule has the same name but brings its own id, 4, and takes no part in this.
  EXPECT_EQ(ids[1], ids[0] + "-2");
  EXPECT_NE(ids[2], ids[0]);
  EXPECT_EQ(ids[3], "4");
  EXPECT_EQ(normalizeActionsConfig(set), set);
}

TEST(NormalizeActionsConfig, DeeplyNestedUnknownFieldIsKept) {
  Json deep = Json::array();
  // Each pass wraps the previous value in one more array, giving 2001 levels. Moving it in avoids
  // copying the growing nest every time.
  for (int i = 0; i < 2000; ++i) deep = Json::array({std::move(deep)});
  Json config =
      normalizeActionsConfig(Json{{"rules", Json::array({Json{{"id", "r"}, {"nest", deep}}})}});
  // The depth limit of the stored text does not apply to a value already in memory, so the nest
  // must come through whole.
  EXPECT_EQ(config["rules"][0]["nest"], deep);
}

TEST(AllEnabled, AbsentOrNullIsTrueElseTruthiness) {
  EXPECT_TRUE(allEnabledOf(Json::object()));
  // Null counts as absent and means enabled, while 0 and empty text are real values that switch
  // everything off.
  EXPECT_TRUE(allEnabledOf(Json{{"allEnabled", nullptr}}));
  EXPECT_TRUE(allEnabledOf(Json{{"allEnabled", "yes"}}));
  EXPECT_FALSE(allEnabledOf(Json{{"allEnabled", false}}));
  EXPECT_FALSE(allEnabledOf(Json{{"allEnabled", 0}}));
  EXPECT_FALSE(allEnabledOf(Json{{"allEnabled", ""}}));
}

class StoredConfigTest : public ::testing::Test {
 protected:
  store::MemoryStore store_;
  // Writes raw text straight to the store, so tests can plant values that the store functions
  // would not produce.
  void put(std::string_view key, std::string_view value) { store_.set(key, value); }
};

TEST_F(StoredConfigTest, NothingStoredGivesFiveDefaultScreensAndNoRules) {
  Json config = loadActionsConfig(store_);
  EXPECT_TRUE(config["allEnabled"].get<bool>());
  EXPECT_EQ(config["rules"], Json::array());
  // Stops the test before the loop if the count is wrong, because the loop indexes screens 0 to 4.
  ASSERT_EQ(config["screens"].size(), 5u);
  for (int i = 0; i < 5; ++i) {
    // The starter screens carry a queue limit of 10, not the 25 that normalising gives a screen
    // without one.
    EXPECT_EQ(config["screens"][i], (Json{{"id", std::string("screen-") + std::to_string(i + 1)},
                                          {"number", i + 1},
                                          {"maxQueue", 10},
                                          {"online", true}}));
  }
  // A sync payload without an actions document gives no screens at all.
  EXPECT_EQ(normalizeActionsConfig(Json())["screens"], Json::array());
}

TEST_F(StoredConfigTest, UnreadableStoredValuesGiveTheDefault) {
  const Json fallback = loadActionsConfig(store_);
  // A rule set with `depth` levels in all, under a member the rules never read.
  auto nested = [](std::size_t depth) {
    // The outer object is the first level and the brackets add depth - 1 more, so nested(64) holds
    // 63 nested arrays. The rule "a" makes an accepted text differ from the fallback, which has no
    // rules.
    return R"({"rules":[{"id":"a"}],"x":)" + std::string(depth - 1, '[') +
           std::string(depth - 1, ']') + "}";
  };
  for (const std::string& text :
       {std::string("{not json"), std::string("null"), std::string(""),
        std::string("{\"rules\": [\"\xff\"]}"), nested(65), nested(5000)}) {
    put(store::keys::kActionsConfig, text);
    EXPECT_EQ(loadActionsConfig(store_), fallback) << text.substr(0, 20);
  }
  // 64 levels are still read, while 65 above already falls back, which fixes the limit exactly.
  put(store::keys::kActionsConfig, nested(64));
  EXPECT_NE(loadActionsConfig(store_), fallback);
}

TEST_F(StoredConfigTest, StoredEmptyScreenListStaysEmptyAndRoundTrips) {
  // An empty screen list is a stored choice, not a missing value, so loading must not bring the
  // five starter screens back.
  Json config = normalizeActionsConfig(
      Json{{"screens", Json::array()}, {"rules", Json::array({Json{{"id", "a"}}})}});
  storeActionsConfig(store_, config);
  EXPECT_EQ(loadActionsConfig(store_), config);
  EXPECT_EQ(loadActionsConfig(store_)["screens"], Json::array());
}

TEST_F(StoredConfigTest, RefusedWritesAreIgnored) {
  // Failed writes are swallowed by the store functions, so callers get no error and the key stays
  // unset.
  store_.refuseWrites(true);
  EXPECT_NO_THROW(storeActionsConfig(store_, loadActionsConfig(store_)));
  EXPECT_NO_THROW(storeActiveScreen(store_, 3));
  EXPECT_NO_THROW(storeLocalActionsPaused(store_, true));
  EXPECT_FALSE(store_.get(store::keys::kActionsConfig).has_value());
}

TEST_F(StoredConfigTest, ActiveScreenAndPauseFlag) {
  EXPECT_EQ(loadActiveScreen(store_), 1);
  EXPECT_FALSE(loadLocalActionsPaused(store_));
  // Read like the screen numbers above: " 4 " is 4, "2.7" is cut to 2, and zero, negative,
  // infinite or unreadable text gives screen 1.
  const std::vector<std::pair<std::string, std::int64_t>> screens = {
      {"3", 3}, {"abc", 1}, {"0", 1}, {"2.7", 2}, {"-5", 1}, {"", 1}, {" 4 ", 4}, {"Infinity", 1}};
  for (const auto& [text, expected] : screens) {
    put(store::keys::kActiveScreen, text);
    EXPECT_EQ(loadActiveScreen(store_), expected) << text;
  }
  // Only the exact text "true" pauses; another case, a space or "1" does not.
  const std::vector<std::pair<std::string, bool>> flags = {
      {"true", true}, {"TRUE", false}, {"1", false}, {"false", false}, {" true", false}};
  for (const auto& [text, expected] : flags) {
    put(store::keys::kLocalActionsPaused, text);
    EXPECT_EQ(loadLocalActionsPaused(store_), expected) << text;
  }
  storeActiveScreen(store_, 4);
  storeLocalActionsPaused(store_, true);
  // The stored forms must be ones the loaders accept, above all the lower-case "true".
  EXPECT_EQ(store_.get(store::keys::kActiveScreen), "4");
  EXPECT_EQ(store_.get(store::keys::kLocalActionsPaused), "true");
}

TEST(DemoActionsConfig, FiveRulesTwoScreensAndTheCurrentGroups) {
  Json current =
      Json{{"groups", Json::array({Json{{"id", "g"}}})}, {"countryRecords", Json::array({1})}};
  Json demo = demoActionsConfig(current);
  EXPECT_EQ(demo["groups"], current["groups"]);
  EXPECT_EQ(demo["countryRecords"], current["countryRecords"]);
  EXPECT_EQ(demo["screens"],
            Json::parse(R"([{"id":"screen-1","number":1,"maxQueue":12,"online":true},
                            {"id":"screen-2","number":2,"maxQueue":8,"online":true}])"));
  std::vector<std::string> ids;
  for (const auto& rule : demo["rules"]) {
    ids.push_back(rule["id"]);
    EXPECT_EQ(rule["enabled"], true);
    EXPECT_EQ(rule["screen"], "screen-1");
  }
  // The order is part of the check, because the lines below address the rules by position.
  EXPECT_EQ(ids, (std::vector<std::string>{"local-audio", "local-tts", "local-country",
                                           "local-control", "local-key"}));
  EXPECT_EQ(demo["rules"][0]["audioName"], std::string(demoSoundUrl()));
  EXPECT_EQ(demo["rules"][2]["mediaName"], std::string(demoPictureUrl()));
  EXPECT_EQ(demo["rules"][2]["countries"], "AE");
  EXPECT_EQ(demo["rules"][3]["controlAmount"], 25);
  EXPECT_EQ(demo["rules"][4]["keyboardKey"], "F13");
  // rfind() with position 0 can only match at the start, so this tests the prefix.
  EXPECT_EQ(demoSoundUrl().rfind("https://", 0), 0u);
  EXPECT_EQ(demoPictureUrl().rfind("https://", 0), 0u);
}

TEST(DemoActionsConfig, UsesTheFirstLibraryAssetOfEachType) {
  // Answers for audio only, which shows that each asset type falls back separately: the sound
  // comes from the library, while the picture stays the built-in one.
  AssetUrlLookup assets = [](std::string_view type) -> std::optional<std::string> {
    if (type == "audio") return "file:///C:/sounds/ding.mp3";
    return std::nullopt;
  };
  Json demo = demoActionsConfig(Json(), assets);
  EXPECT_EQ(demo["rules"][0]["audioName"], "file:///C:/sounds/ding.mp3");
  EXPECT_EQ(demo["rules"][2]["mediaName"], std::string(demoPictureUrl()));
  EXPECT_EQ(demo["groups"], Json::array());
}

}  // namespace
}  // namespace kavro::engine
