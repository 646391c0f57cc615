/*
 * Runs tables of rule and event pairs through ActionEngine to pin down which rules an event
 * triggers. Each table goes to check(), which asks the engine twice: through matches() on the bare
 * rule, and through setConfig() followed by matchingRules(), so both routes must give the same
 * answer. Rows get enabled: true merged in first, and direct matches() calls cover what that merge
 * would hide. The engine belongs to the fixture, so its screen and last rule set carry over from
 * row to row, while gtest builds a new fixture for each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/action_engine.hpp"
#include "core/runtime/manual_scheduler.hpp"

namespace kavro::engine {
namespace {

struct MatchCase {
  const char* name;
  Json rule;  // merged over {enabled: true}
  Json event;
  bool expected;
};

// The caller's fields are merged last and win, so a row that passes enabled: false really tests a
// disabled rule.
Json enabled(const Json& fields) {
  Json rule = Json{{"enabled", true}};
  rule.update(fields);
  return rule;
}

class MatchingTest : public ::testing::Test {
 protected:
  runtime::ManualScheduler scheduler_;
  ActionEngine engine_{scheduler_};

  // setConfig() replaces the whole rule set on each pass, so the engine holds just the row's rule
  // and matchingRules() can return only one rule or none. The row's name is printed on failure, as
  // the loop would otherwise not show which row broke.
  void check(const std::vector<MatchCase>& cases) {
    for (const auto& c : cases) {
      Json rule = enabled(c.rule);
      EXPECT_EQ(engine_.matches(rule, c.event), c.expected) << c.name;
      // The prepared path used for live events agrees with the one-off test.
      engine_.setConfig(Json{{"rules", Json::array({rule})}});
      EXPECT_EQ(engine_.matchingRules(c.event).size(), c.expected ? 1u : 0u) << c.name;
    }
  }
};

Json gift(double coins, const char* name = "Rose") {
  return Json{{"source", "alert"}, {"kind", "gift"}, {"giftName", name}, {"giftCoins", coins}};
}
// Members in extra are merged last and replace the defaults, which is how rows change the username
// from "viewer" to "@bob" or "alice".
Json comment(const char* text, const Json& extra = Json::object()) {
  Json event =
      Json{{"source", "comment"}, {"kind", "comment"}, {"username", "viewer"}, {"comment", text}};
  event.update(extra);
  return event;
}

TEST_F(MatchingTest, AlertTriggers) {
  // Thresholds are inclusive: 1000 coins pass minCoins 1000 and fail 1001. Numeric text is read as
  // a number, so " 10 " is 10, while "lots" becomes NaN, and since every ordering comparison with
  // NaN is false, the rule fails even for 1e9 coins. A missing threshold lets a gift of 0 coins
  // through. Gift names are compared without outer spaces, a leading @ or case, so " rose" equals
  // " @ROSE ".
  check({
      {"coins at threshold", {{"trigger", "minCoins"}, {"minCoins", 1000}}, gift(1000), true},
      {"coins under threshold", {{"trigger", "minCoins"}, {"minCoins", 1001}}, gift(1000), false},
      {"no minCoins matches any gift", {{"trigger", "minCoins"}}, gift(0), true},
      {"numeric text threshold", {{"trigger", "minCoins"}, {"minCoins", " 10 "}}, gift(10), true},
      {"NaN threshold never matches",
       {{"trigger", "minCoins"}, {"minCoins", "lots"}},
       gift(1e9),
       false},
      {"NaN coins never match",
       {{"trigger", "minCoins"}},
       Json{{"source", "alert"}, {"kind", "gift"}, {"giftCoins", "x"}},
       false},
      {"minCoins ignores likes",
       {{"trigger", "minCoins"}},
       Json{{"source", "alert"}, {"kind", "like"}},
       false},
      {"specific gift normalised",
       {{"trigger", "specificGift"}, {"giftName", " rose"}},
       gift(1, " @ROSE "),
       true},
      {"specific gift other name",
       {{"trigger", "specificGift"}, {"giftName", "Lion"}},
       gift(1),
       false},
      {"likes reached",
       {{"trigger", "minLikes"}, {"minLikes", 1000}},
       Json{{"source", "alert"}, {"kind", "like"}, {"totalLikes", "1000"}},
       true},
      {"likes short",
       {{"trigger", "minLikes"}, {"minLikes", 1000}},
       Json{{"source", "alert"}, {"kind", "like"}, {"totalLikes", 999}},
       false},
      {"likes absent count as 0",
       {{"trigger", "minLikes"}},
       Json{{"source", "alert"}, {"kind", "like"}},
       true},
      {"follow", {{"trigger", "follow"}}, Json{{"source", "alert"}, {"kind", "follow"}}, true},
      {"like never matches follow",
       {{"trigger", "follow"}},
       Json{{"source", "alert"}, {"kind", "like"}},
       false},
      {"superfan kind",
       {{"trigger", "superfan"}},
       Json{{"source", "alert"}, {"kind", "superfan"}},
       true},
      {"superfan flag on a gift",
       {{"trigger", "superfan"}},
       Json{{"source", "alert"}, {"kind", "gift"}, {"isSuperFan", true}},
       true},
      {"comment trigger on alert",
       {{"trigger", "specificComment"}, {"commentText", ""}},
       Json{{"source", "alert"}, {"kind", "comment"}},
       false},
      {"service alert kinds match nothing",
       {{"trigger", "follow"}},
       Json{{"source", "alert"}, {"kind", "live_started"}},
       false},
  });
}

TEST_F(MatchingTest, CommentTriggers) {
  const Json say = {{"trigger", "specificComment"}, {"commentText", ".say hello"}};
  Json fire = {{"trigger", "topFanEmote"}, {"emoteName", "@Fire"}};
  // Copies of the plain comment rule with one restriction added, so a failing row points at that
  // restriction and not at the text.
  Json modsOnly = say;
  modsOnly["moderatorsOnly"] = true;
  Json fromBob = say;
  fromBob["fromSpecificUser"] = true;
  fromBob["specificUser"] = " @Bob";
  // The two text triggers compare differently. specificComment needs the exact text, so another
  // case or a trailing space fails. topFanEmote looks for the name anywhere in the comment,
  // ignoring case, and also needs a supporter: rank 3 passes and 4 does not, or else a top fan or
  // super fan flag. The emote name " @" is reduced to empty text, which every comment contains, so
  // it has to be refused on its own. moderatorsOnly comes on top: a top fan who is no moderator
  // still fails.
  check({
      {"exact comment", say, comment(".say hello"), true},
      {"case differs", say, comment(".Say hello"), false},
      {"trailing space", say, comment(".say hello "), false},
      {"comment never matches minCoins", {{"trigger", "minCoins"}}, comment("hi"), false},
      {"moderators only, not a moderator", modsOnly, comment(".say hello"), false},
      {"moderators only, moderator", modsOnly, comment(".say hello", {{"isModerator", true}}),
       true},
      {"from the named user", fromBob, comment(".say hello", {{"username", "@bob"}}), true},
      {"from another user", fromBob, comment(".say hello", {{"username", "alice"}}), false},
      {"emote with rank 3", fire, comment("  fire!!", {{"supporterRank", 3}}), true},
      {"emote with rank 4", fire, comment("  fire!!", {{"supporterRank", 4}}), false},
      {"emote unranked", fire, comment("fire"), false},
      {"emote top fan", fire, comment("so much FIRE", {{"isTopFan", true}}), true},
      {"emote super fan", fire, comment("fire", {{"isSuperFan", 1}}), true},
      {"emote missing", fire, comment("water", {{"isTopFan", true}}), false},
      {"empty emote never matches",
       {{"trigger", "topFanEmote"}, {"emoteName", " @"}},
       comment("x", {{"isTopFan", true}}),
       false},
      {"emote rank as text", fire, comment("fire", {{"supporterRank", "2"}}), true},
      {"emote moderators only",
       Json{{"trigger", "topFanEmote"}, {"emoteName", "fire"}, {"moderatorsOnly", true}},
       comment("fire", {{"isTopFan", true}}), false},
  });
}

TEST_F(MatchingTest, JoinsAndOtherSources) {
  Json join = Json{{"source", "join"}, {"kind", "join"}, {"username", "@Sam"}};
  // The @ is dropped but a space behind it stays, so "@ Sam" does not become "sam". The event's
  // source decides which triggers are considered at all: kind "follow" matches nothing when the
  // source is "gift" or absent.
  check({
      {"join of @Sam", {{"trigger", "specificJoin"}, {"joinUsername", "sam"}}, join, true},
      {"join with space after @",
       {{"trigger", "specificJoin"}, {"joinUsername", "sam"}},
       Json{{"source", "join"}, {"username", "@ Sam"}},
       false},
      {"join other trigger", {{"trigger", "follow"}}, join, false},
      {"unknown source",
       {{"trigger", "follow"}},
       Json{{"source", "gift"}, {"kind", "follow"}},
       false},
      {"no source", {{"trigger", "follow"}}, Json{{"kind", "follow"}}, false},
      {"unknown trigger", {{"trigger", "everything"}}, gift(5), false},
      {"not an object", {{"trigger", "follow"}}, Json("follow"), false},
  });
}

TEST_F(MatchingTest, EnabledAndScreen) {
  Json follow = Json{{"source", "alert"}, {"kind", "follow"}};
  const Json rule = {{"trigger", "follow"}};
  EXPECT_FALSE(engine_.matches(rule, follow)) << "a rule without enabled is disabled";
  EXPECT_TRUE(engine_.matches(Json{{"trigger", "follow"}, {"enabled", "0"}}, follow))
      << "a non-empty text is set";
  // A new engine plays screen 1, so "screen-1" is its own. An empty screen means no restriction,
  // but the number 1 is a set value that differs from the text "screen-1", so that rule does not
  // run.
  check({
      {"disabled", {{"trigger", "follow"}, {"enabled", false}}, follow, false},
      {"own screen", {{"trigger", "follow"}, {"screen", "screen-1"}}, follow, true},
      {"other screen", {{"trigger", "follow"}, {"screen", "screen-2"}}, follow, false},
      {"no screen runs everywhere", {{"trigger", "follow"}, {"screen", ""}}, follow, true},
      {"screen given as number", {{"trigger", "follow"}, {"screen", 1}}, follow, false},
  });
  // After the switch the same rules swap results, while the rule without a screen keeps matching.
  engine_.setScreen(2);
  EXPECT_TRUE(engine_.matches(enabled({{"trigger", "follow"}}), follow));
  EXPECT_TRUE(engine_.matches(enabled({{"trigger", "follow"}, {"screen", "screen-2"}}), follow));
  EXPECT_FALSE(engine_.matches(enabled({{"trigger", "follow"}, {"screen", "screen-1"}}), follow));
}

TEST_F(MatchingTest, CountryFilter) {
  // These rules have no minCoins, so the coin test passes for each gift and the country alone
  // decides the result.
  Json ae = Json{{"trigger", "minCoins"}, {"countryFilterEnabled", true}, {"countries", "AE"}};
  Json named = Json{{"trigger", "minCoins"},
                    {"countryFilterEnabled", true},
                    {"countries", "United Arab Emirates, KW"}};
  auto from = [](const Json& extra) {
    Json event = gift(10);
    event.update(extra);
    return event;
  };
  // The list is split at commas, trimmed, upper-cased and rid of empty pieces: " sa, ,kw ,AE"
  // becomes SA, KW and AE. " , " leaves nothing, which counts as no filter. An entry must equal
  // the whole code or the whole name, so "Emirates" does not match "United Arab Emirates". The
  // "türkiye" row needs upper-casing beyond ASCII, because ü has to become Ü.
  check({
      {"no country never passes a list", ae, gift(10), false},
      {"code matches", ae, from({{"countryCode", "ae"}}), true},
      {"name matches whole", named, from({{"countryName", "united arab emirates"}}), true},
      {"code in a longer list",
       Json{{"trigger", "minCoins"}, {"countryFilterEnabled", true}, {"countries", " sa, ,kw ,AE"}},
       from({{"countryCode", "AE"}}), true},
      {"partial names do not match", named, from({{"countryName", "Emirates"}}), false},
      {"other country", ae, from({{"countryCode", "SA"}, {"countryName", "Saudi Arabia"}}), false},
      {"empty list passes all",
       Json{{"trigger", "minCoins"}, {"countryFilterEnabled", true}, {"countries", " , "}},
       gift(10), true},
      {"filter off passes all",
       Json{{"trigger", "minCoins"}, {"countryFilterEnabled", false}, {"countries", "AE"}},
       gift(10), true},
      {"non-ASCII names upper-cased",
       Json{{"trigger", "minCoins"}, {"countryFilterEnabled", true}, {"countries", "türkiye"}},
       from({{"countryName", "TÜRKIYE"}}), true},
  });
}

}  // namespace
}  // namespace kavro::engine
