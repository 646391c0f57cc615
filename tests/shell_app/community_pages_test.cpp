/*
 * Checks the community pages as plain functions from a synced document to view JSON, with no
 * Application running. Record readers such as rankingSettingsOf and loyaltyOf turn loosely typed
 * JSON into usable values with defaults, and the page builders combine such values with a
 * translator, widget access and saved sessions into rows, counters and links. A null document
 * stands for nothing synced. Many expectations are exact strings, so a changed default, number
 * format or order of query parameters shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/i18n/localisation.hpp"
#include "core/shell/features/community/community_pages.hpp"
#include "core/shell/features/community/community_records.hpp"

namespace kavro::shell::app::community {
namespace {

// The empty second value means there is no token, which leaves the ranking cards out and makes
// chatLink return an empty string.
const mirror::WidgetAccess kNoToken{"https://kavro.example", "", "none"};
// A raw & would start a new query parameter, so links must carry this token as t%261.
const mirror::WidgetAccess kToken{"https://kavro.example", "t&1", "t&1"};

// Collects one text field from a list of records, in order. The key must be present and hold a
// string in each item; a number or null makes get throw, which fails the test.
std::vector<std::string> valuesOf(const Json& items, std::string_view key) {
  std::vector<std::string> out;
  for (const Json& item : items) out.push_back(item[std::string(key)].get<std::string>());
  return out;
}

Json snapshotDoc(Json supporters) {
  return Json{{"liveSnapshot", {{"topSupporters", std::move(supporters)}}}};
}

class CommunityPagesTest : public ::testing::Test {
 protected:
  // The document may be null. Tests that need saved sessions fill sessions_ before calling this.
  PageInputs inputs(const Json* doc, const mirror::WidgetAccess& access) {
    return PageInputs{en_, doc, access, sessions_, 0};
  }
  i18n::Translator en_{i18n::Locale::kEn};
  Json sessions_ = Json::array();
};

// --- rankings ---

TEST(RankingSettings, SyncedValuesOutsideTheirSetsFallBackToTheDefaults) {
  struct Case {
    Json rankings;
    int size;
    std::string layout, reset, metric;
  };
  // Fields are judged one by one, so a bad value does not spoil its neighbours: the text "5" is
  // refused as a size and becomes 10, while "daily" beside it is kept. A size of 7 is a number but
  // not one of the allowed sizes, so it becomes 10 too.
  const Case cases[] = {
      {nullptr, 10, "stack", "weekly", "gifts"},
      {{{"size", 7}, {"layout", "grid"}, {"reset", "monthly"}, {"metric", "coins"}},
       10,
       "stack",
       "weekly",
       "gifts"},
      {{{"size", 3}, {"layout", "carousel"}, {"reset", "stream"}, {"metric", "likes"}},
       3,
       "carousel",
       "stream",
       "likes"},
      {{{"size", "5"}, {"reset", "daily"}}, 10, "stack", "daily", "gifts"},
      {{{"size", 1}}, 1, "stack", "weekly", "gifts"},
      {"not a record", 10, "stack", "weekly", "gifts"},
  };
  for (const Case& c : cases) {
    // The key is present in each case, even when it holds null or plain text, so the reader must
    // check the type of the record and not just whether it exists.
    Json doc = {{"rankings", c.rankings}};
    RankingSettings settings = rankingSettingsOf(&doc);
    EXPECT_EQ(settings.size, c.size) << c.rankings;
    EXPECT_EQ(settings.layout, c.layout) << c.rankings;
    EXPECT_EQ(settings.reset, c.reset) << c.rankings;
    EXPECT_EQ(settings.metric, c.metric) << c.rankings;
  }
}

TEST(RankingRows, PointsAreTheFirstNonZeroOfPointsCoinsAndLikesAndBadNumbersCountZero) {
  // For "a" the zero points are passed over and the 40 coins count; for "b" the 12 points win over
  // 40 coins. In the nameless entry the negative, the text and the null all count as zero.
  // Infinity is rejected for "e", but the numeric text "25" is read as 25.
  Json list = Json::array({
      {{"name", "a"}, {"points", 0}, {"giftCoins", 40}, {"likes", 9}},
      {{"name", "b"}, {"points", 12}, {"giftCoins", 40}},
      {{"name", "c"}, {"likes", 7}},
      "not a supporter",
      {{"name", 5}, {"points", -3}, {"giftCoins", "lots"}, {"likes", nullptr}},
      {{"name", "e"}, {"points", std::numeric_limits<double>::infinity()}, {"giftCoins", "25"}},
  });
  std::vector<RankingRow> rows = rankingRows(list, 10);
  ASSERT_EQ(rows.size(), 5u);
  std::vector<double> points;
  for (const RankingRow& row : rows) points.push_back(row.supporter.rankingPoints());
  EXPECT_EQ(points, (std::vector<double>{40, 12, 7, 0, 25}));
  // The plain text entry is dropped before ranks are given, so the fifth entry of the list is
  // ranked 4 and leaves no gap. Its numeric name becomes an empty one.
  EXPECT_EQ(rows[3].rank, 4);
  EXPECT_EQ(rows[3].supporter.name, "");
  EXPECT_EQ(rankingRows(list, 3).size(), 3u);
}

TEST_F(CommunityPagesTest, RankingsShowTheFirstSizeRowsAndWidgetCardsOnlyWithAToken) {
  Json list = Json::array();
  for (int i = 0; i < 14; ++i)
    list.push_back({{"name", "v" + std::to_string(i)}, {"points", 100 - i}});
  Json doc = snapshotDoc(list);
  // 7 is not an allowed size, so the page falls back to 10 of the 14 rows.
  doc["rankings"] = {{"size", 7}};
  Json locked = rankingsPage(inputs(&doc, kNoToken), "top");
  EXPECT_EQ(locked["leaderboard"]["rows"].size(), 10u);
  EXPECT_TRUE(locked["cards"].empty());
  EXPECT_EQ(locked["notice"], en_.translate("token.required"));
  EXPECT_EQ(valuesOf(locked["counters"], "value"),
            (std::vector<std::string>{"Gifts", "Stack", "Weekly", "10", "Default", "10"}));

  doc["rankings"] = {{"size", 3}, {"metric", "likes"}, {"layout", "carousel"}};
  Json page = rankingsPage(inputs(&doc, kToken), "rankings");
  EXPECT_EQ(page["leaderboard"]["rows"].size(), 3u);
  EXPECT_EQ(page["leaderboard"]["rows"][0]["rank"], "#1");
  EXPECT_EQ(page["leaderboard"]["rows"][0]["points"], "100");
  ASSERT_EQ(page["cards"].size(), 9u);
  EXPECT_EQ(valuesOf(page["cards"], "subtitle"),
            (std::vector<std::string>{"Top rankers", "Top rankers alternate", "Dragon", "Dragon V2",
                                      "Gifts", "Likes", "Points", "Supporters", "Likes"}));
  std::vector<std::string> links;
  for (const Json& card : page["cards"]) links.push_back(card["link"]["url"]);
  const std::string o = "https://kavro.example";
  // The first four links follow the page's metric, while the leaderboard links fix their own. The
  // supporters link asks for size 20 whatever the page's size of 3, and the last link keeps the
  // stack layout although the page is set to carousel. The token comes last in each link.
  EXPECT_EQ(links, (std::vector<std::string>{
                       o + "/widget/top-rankers?metric=likes&unit=coins&theme=seltavo&glow=85"
                           "&motion=true&names=true&scores=true&token=t%261",
                       o + "/widget/top-rankers-copy3?metric=likes&unit=coins&theme=seltavo&glow=85"
                           "&motion=true&names=true&scores=true&token=t%261",
                       o + "/widget/dragon-top?metric=likes&unit=coins&theme=obsidian&glow=85"
                           "&token=t%261",
                       o + "/widget/dragon-top-v2?metric=likes&unit=coins&theme=obsidian&glow=85"
                           "&token=t%261",
                       o + "/widget/leaderboard?metric=gifts&size=3&layout=carousel&unit=diamonds"
                           "&skin=velvet&token=t%261",
                       o + "/widget/leaderboard?metric=likes&size=3&layout=carousel&unit=likes"
                           "&skin=velvet&token=t%261",
                       o + "/widget/leaderboard?metric=combined&size=3&layout=carousel"
                           "&unit=points&skin=glass&token=t%261",
                       o + "/widget/leaderboard?metric=supporters&size=20&layout=carousel"
                           "&unit=diamonds&skin=velvet&token=t%261",
                       o + "/widget/leaderboard?metric=likes&size=3&layout=stack&unit=likes"
                           "&skin=live-likes&token=t%261",
                   }));
  // Each card names the metric its own widget ranks by, not the page's setting.
  std::vector<std::string> metrics;
  for (const Json& card : page["cards"]) metrics.push_back(card["details"]["counters"][0]["value"]);
  EXPECT_EQ(metrics, (std::vector<std::string>{"Likes", "Likes", "Likes", "Likes", "Gifts", "Likes",
                                               "Gifts and likes", "Supporters", "Likes"}));
}

TEST_F(CommunityPagesTest, RankingPreviewNamesTheFirstRowOrTheMetric) {
  // Zero points fall through to the 12,500 coins, the same rule that the rows follow.
  Json doc = snapshotDoc(Json::array({{{"name", "nora"}, {"points", 0}, {"giftCoins", 12500}}}));
  EXPECT_EQ(rankingPreviewMessage(en_, &doc), "#1 \u2068nora\u2069: 12,500 points");
  // With no rows to name, the message leads with the label of the chosen metric.
  Json empty = {{"rankings", {{"metric", "likes"}}}};
  EXPECT_EQ(rankingPreviewMessage(en_, &empty), "Likes - No live ranking rows yet.");
}

// --- supporters ---

TEST(Supporters, SortedByCoinsThenGiftCountThenPointsAndCountedWithBadNumbersAsZero) {
  // Three supporters tie at 50 coins. manyGifts leads with 4 gifts, then morePoints beats fewGifts
  // by 901 points to 900. "low" comes after them despite its 9 gifts, because coins are compared
  // first, and "bad" is last since -500 counts as zero. The bare 42 is no record and gets no row.
  Json list = Json::array({
      {{"name", "low"}, {"giftCoins", 10}, {"giftCount", 9}},
      {{"name", "fewGifts"}, {"giftCoins", 50}, {"giftCount", 1}, {"points", 900}},
      {{"name", "manyGifts"}, {"giftCoins", 50}, {"giftCount", 4}},
      {{"name", "bad"},
       {"giftCoins", -500},
       {"likes", "NaN"},
       {"comments", Json::array()},
       {"gifts", Json::array({{{"name", "Rose"}, {"count", 2}}, "x", {{"name", "Lion"}}})}},
      {{"name", "morePoints"}, {"giftCoins", 50}, {"giftCount", 1}, {"points", 901}},
      42,
  });
  std::vector<std::string> names;
  for (const Supporter& s : topSupporters(list, 10)) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"manyGifts", "morePoints", "fewGifts", "low", "bad"}));
  EXPECT_EQ(topSupporters(list, 2).size(), 2u);

  // The totals are looser than the list: 6 includes the bare 42. "bad" has no positive coins or
  // gift count, so 4 supporters are gift senders, yet the three entries of its gifts list, the
  // text one included, give 3 gift types. Coins add up to 10 + 50 + 50 + 50 = 160, with -500
  // adding nothing.
  SupporterTotals totals = supporterTotals(list);
  EXPECT_EQ(totals.total, 6u);
  EXPECT_EQ(totals.giftSenders, 4u);
  EXPECT_EQ(totals.giftTypes, 3u);
  EXPECT_EQ(totals.coins, 160);
  EXPECT_EQ(totals.likes, 0);
}

TEST_F(CommunityPagesTest, SupportersPageShowsTheTopCardListAndHistory) {
  Json doc = snapshotDoc(Json::array({{{"name", "nora"},
                                       {"points", 900},
                                       {"giftCoins", 850},
                                       {"giftCount", 4},
                                       {"gifts", Json::array({{{"name", "Rose"}, {"count", 3}},
                                                              {{"name", "Lion"}, {"count", 1}},
                                                              {{"name", "Star"}, {"count", 2}},
                                                              {{"name", "Heart"}, {"count", 9}}})}},
                                      {{"name", "omar"}, {"giftCoins", 0}}}));
  sessions_ = Json::array({{{"id", "live-2"}, {"status", "active"}, {"events", 1200}},
                           {{"id", "live-1"}, {"status", "ended"}, {"events", 3}, {"actions", 1}}});
  Json page = supportersPage(inputs(&doc, kNoToken), "live-1");
  EXPECT_EQ(page["top"]["supporter"]["line"], "900 points / 850 coins");
  // The line stops after three gifts and keeps the synced order, so Heart is left out although its
  // count of 9 is the highest.
  EXPECT_EQ(page["list"]["entries"][0]["gifts"], "Rose x3, Lion x1, Star x2");
  EXPECT_EQ(page["list"]["entries"][1]["gifts"], "No gift details");
  EXPECT_EQ(page["history"]["count"], "2 saved lives");
  // A missing actions figure reads as 0, and a count of one takes the singular "action".
  EXPECT_EQ(valuesOf(page["history"]["pills"], "figures"),
            (std::vector<std::string>{"1,200 events / 0 actions", "3 events / 1 action"}));
  EXPECT_EQ(valuesOf(page["history"]["pills"], "state"),
            (std::vector<std::string>{"Open", "Ended"}));
  // The second argument of supportersPage picks the session by id, which selects its pill and
  // fills the details.
  EXPECT_TRUE(page["history"]["pills"][1]["selected"]);
  EXPECT_EQ(page["history"]["details"]["id"], "live-1");
  EXPECT_EQ(page["history"]["details"]["export"]["intent"]["name"], "archive.export");

  // sessions_ still holds two lives here; the null document alone empties the top card.
  Json none = supportersPage(inputs(nullptr, kNoToken), "");
  EXPECT_TRUE(none["top"]["supporter"].is_null());
  EXPECT_EQ(none["top"]["empty"], "No live supporters yet.");
}

// --- analytics ---

TEST_F(CommunityPagesTest, AnalyticsFallsBackToTheSummaryWhenTheSnapshotLacksAFigure) {
  Json doc = {{"summary", {{"viewers", 340}, {"totalLikes", 5400}, {"totalGifts", 1200}}}};
  Json page = analyticsPage(inputs(&doc, kNoToken));
  // With no sessions the duration and percentage counters show zero, so the average and the error
  // rate must not divide by an empty count.
  EXPECT_EQ(valuesOf(page["counters"], "value"),
            (std::vector<std::string>{"0s", "0%", "340", "5,400", "1,200", "0"}));
  // The fallback works figure by figure. The snapshot's 12 viewers replace 340, but "bad" is not a
  // number, so the summary's 5,400 likes stay.
  doc["liveSnapshot"] = {{"viewers", 12}, {"totalLikes", "bad"}};
  page = analyticsPage(inputs(&doc, kNoToken));
  EXPECT_EQ(page["counters"][2]["value"], "12");
  EXPECT_EQ(page["counters"][3]["value"], "5,400");
  // The chart keeps its twelve bars even with no session to draw.
  EXPECT_EQ(page["engagement"]["bars"].size(), 12u);
  EXPECT_EQ(page["topSession"]["session"], nullptr);
  EXPECT_EQ(page["eventMix"]["rows"], Json::array());
}

TEST_F(CommunityPagesTest, AnalyticsReadsTheSessionFigures) {
  // Session "a" lasts 60 minutes and "b" 30, which averages to 45m 0s. One error in 10 + 30 events
  // gives 2.5%. "b" leaves out errors and activity, and both count as nothing.
  sessions_ = Json::array({{{"id", "a"},
                            {"startedAt", "2026-12-01T20:00:00.000Z"},
                            {"endedAt", "2026-12-01T21:00:00.000Z"},
                            {"events", 10},
                            {"errors", 1},
                            {"activity", Json::array({{{"kind", "gift"}}, {{"kind", "like"}}})}},
                           {{"id", "b"},
                            {"startedAt", "2026-12-02T20:00:00.000Z"},
                            {"endedAt", "2026-12-02T20:30:00.000Z"},
                            {"events", 30}}});
  Json page = analyticsPage(inputs(nullptr, kNoToken));
  EXPECT_EQ(page["counters"][0]["value"], "45m 0s");
  EXPECT_EQ(page["counters"][1]["value"], "2.5%");
  EXPECT_EQ(page["history"]["sessions"][0]["duration"], "1h 0m");
  // "b" is the top session because its 30 events beat the 10 of "a".
  EXPECT_EQ(page["topSession"]["session"]["figures"][0]["value"], "30");
  EXPECT_EQ(valuesOf(page["eventMix"]["rows"], "label"),
            (std::vector<std::string>{"Gift", "Like"}));
}

// --- comments ---

TEST(CommentSettings, LimitsAndColoursKeepToTheirRules) {
  struct Case {
    Json limit;
    int expected;
  };
  // Zero counts as unset and gives the default 10, while -4 is a real number and is raised to the
  // minimum of 3. Fractions are cut, so 12.7 becomes 12. 1e300 does not fit an int, so it has to
  // be limited to 30 before it is converted.
  const Case limits[] = {{nullptr, 10}, {0, 10},  {"abc", 10}, {50, 30},   {1, 3},
                         {-4, 3},       {12, 12}, {"20", 20},  {12.7, 12}, {1e300, 30}};
  for (const Case& c : limits) EXPECT_EQ(commentLimit(&c.limit), c.expected) << c.limit;

  struct Colour {
    std::string text;
    bool ok;
  };
  // The whole text must be a # followed by exactly six hex digits. A good start is not enough:
  // "#ff3c7d;x" is refused because of its tail, and the short form "#fff" is refused as well.
  const Colour colours[] = {{"#ff3c7d", true},
                            {"#ABCDEF", true},
                            {"red", false},
                            {"#fff", false},
                            {"#ff3c7dd", false},
                            {"#gg0000", false},
                            {"red;background:url(x)", false},
                            {"#ff3c7d;x", false}};
  for (const Colour& c : colours) EXPECT_EQ(isHexColour(c.text), c.ok) << c.text;
}

TEST_F(CommunityPagesTest, TheChatLinkCarriesTheSettingsInOrderAndFormEncoded) {
  // Mixes good and bad settings. The limit of 50 is cut to 30 and the malformed name colour gives
  // way to its default, while the valid text colour keeps its capitals.
  Json doc = {{"comments",
               {{"theme", "bubble"},
                {"limit", 50},
                {"nameColor", "red;background:url(https://x)"},
                {"textColor", "#ABCDEF"},
                {"avatars", false}}}};
  CommentSettings settings = commentSettingsOf(&doc);
  EXPECT_EQ(settings.nameColor, "#ff3c7d");
  mirror::WidgetAccess access{"https://kavro.example", "kwt token+1/é", "x"};
  // The two links encode the same token differently: chatLink writes the space as + in form style,
  // dockLink as %20. Both must turn the real plus sign into %2B, or it would read back as a space
  // in the form-encoded link. é becomes its two UTF-8 bytes, %C3%A9.
  EXPECT_EQ(chatLink(access, settings),
            "https://kavro.example/widget/comments?token=kwt+token%2B1%2F%C3%A9&mode=chat"
            "&theme=bubble&max=30&nameColor=%23ff3c7d&textColor=%23ABCDEF&bg=%23111111"
            "&avatars=false");
  EXPECT_EQ(dockLink(access),
            "https://kavro.example/widget/comments?token=kwt%20token%2B1%2F%C3%A9&mode=dock"
            "&theme=compact");
  EXPECT_EQ(chatLink(kNoToken, settings), "");

  Json page = commentsPage(inputs(&doc, kNoToken), "chat");
  // The card adds the alpha digits dd to the background colour, while the link above carries the
  // plain #111111.
  EXPECT_EQ(page["card"]["background"], "#111111dd");
  EXPECT_EQ(page["card"]["nameColor"], "#ff3c7d");
  // Avatars are switched off in the settings, so the badge is null.
  EXPECT_EQ(page["card"]["comments"][0]["badge"], nullptr);
  EXPECT_EQ(valuesOf(page["counters"], "value"),
            (std::vector<std::string>{"Chat bubbles", "30", "Off", "3", "none", "Default"}));
}

TEST_F(CommunityPagesTest, CommentsShowTheSamplesUntilTheSnapshotHasSome) {
  std::vector<Comment> samples = recentComments(nullptr, 10);
  ASSERT_EQ(samples.size(), 3u);
  // Sample ids count down from -1.
  EXPECT_EQ(samples[0].id, "-1");
  EXPECT_EQ(samples[2].id, "-3");

  // The snapshot has four comments and the limit is 3, so "d" must be missing from both the card
  // and the preview message. The first id is a number and the others have none, which must not
  // cause a comment to be dropped.
  Json doc = {
      {"liveSnapshot",
       {{"recentComments", Json::array({{{"id", 7}, {"username", "élan"}, {"comment", "hi"}},
                                        {{"username", "b"}, {"comment", "yo"}},
                                        {{"username", "c"}, {"comment", "hey"}},
                                        {{"username", "d"}, {"comment", "no"}}})}}},
      {"comments", {{"limit", 3}}}};
  Json page = commentsPage(inputs(&doc, kToken), "dock");
  EXPECT_EQ(page["card"]["comments"].size(), 3u);
  // The badge takes the first two characters, not bytes: é alone fills two bytes in UTF-8.
  // Upper-casing has to handle letters outside ASCII as well.
  EXPECT_EQ(page["card"]["comments"][0]["badge"], "ÉL");
  EXPECT_EQ(page["card"]["comments"][0]["name"], "élan");
  EXPECT_EQ(page["preview"]["label"], "OBS dock");
  EXPECT_EQ(commentsPreviewMessage(&doc), "élan: hi  |  b: yo  |  c: hey");
}

// --- bot replies ---

TEST(BotReplies, MatchingIsAPlainCaseInsensitiveSearchInRuleOrder) {
  AutoReplies defaults = autoRepliesOf(nullptr);
  ASSERT_EQ(defaults.rules.size(), 3u);
  EXPECT_EQ(defaults.rules[1].trigger, "!schedule");
  struct Case {
    std::string text;
    std::string id;  // empty: no match
  };
  // When several triggers occur, the order of the rules decides and not the place in the text:
  // !SOCIALS comes first in the third case, but !discord belongs to the earlier rule. "discord"
  // without its exclamation mark is no match, and blank text matches nothing.
  const Case cases[] = {
      {"!discord", "ar-1"},
      {"  What is the !Schedule  ", "ar-2"},
      {"tell me your !SOCIALS and !discord", "ar-1"},
      {"discord", ""},
      {"   ", ""},
  };
  for (const Case& c : cases) {
    const AutoReplyRule* rule = matchReply(defaults, c.text);
    EXPECT_EQ(rule ? rule->id : "", c.id) << c.text;
  }

  // An empty trigger is contained in any text, so the blank rule has to be skipped or it would
  // answer everything. The disabled "hi" rule must be passed over in favour of the later one,
  // whose trigger " HI " is trimmed and compared without regard to case.
  Json doc = {{"autoReplies",
               {{"enabled", true},
                {"rules", Json::array({{{"id", "blank"}, {"trigger", "  "}, {"enabled", true}},
                                       {{"id", "off"}, {"trigger", "hi"}, {"enabled", false}},
                                       {{"id", "re"}, {"trigger", ".*(x)"}, {"enabled", true}},
                                       {{"id", "hi"}, {"trigger", " HI "}, {"enabled", true}}})}}}};
  AutoReplies synced = autoRepliesOf(&doc);
  EXPECT_EQ(matchReply(synced, "hi there")->id, "hi");
  EXPECT_EQ(matchReply(synced, "abc"), nullptr);
  // The trigger .*(x) is searched for letter by letter. Read as a pattern it would also match
  // "axxb", which the next check rules out.
  EXPECT_EQ(matchReply(synced, "a.*(x)b")->id, "re");
  EXPECT_EQ(matchReply(synced, "axxb"), nullptr);

  // The switch on the whole record overrides rules that are enabled themselves.
  doc["autoReplies"]["enabled"] = false;
  EXPECT_EQ(matchReply(autoRepliesOf(&doc), "hi"), nullptr);
}

// Synced lists of any length are read only as far as the pages use them.
TEST(CommunityRecords, HugeSyncedListsStayWithinTheirBounds) {
  Json rules = Json::array();
  Json triggers = Json::array();
  for (int i = 0; i < 100000; ++i) {
    rules.push_back({{"id", i}, {"trigger", "t" + std::to_string(i)}, {"enabled", true}});
    triggers.push_back("!t" + std::to_string(i));
  }
  Json doc = {{"autoReplies", {{"rules", rules}}}, {"loyalty", {{"botTriggers", triggers}}}};
  AutoReplies replies = autoRepliesOf(&doc);
  ASSERT_EQ(replies.rules.size(), kAutoReplyRulesRead);
  // Ids equal the position in the list, so the last id proves that the first entries were kept
  // rather than the last ones. It also shows a numeric id being turned into text.
  EXPECT_EQ(replies.rules.back().id, std::to_string(kAutoReplyRulesRead - 1));
  EXPECT_EQ(loyaltyOf(&doc).botTriggers.size(), kBotTriggersRead);
}

TEST_F(CommunityPagesTest, BotRepliesPageShowsTheTestResultAndTheCommentWidgetWithoutAToken) {
  Json page = botRepliesPage(inputs(nullptr, kNoToken), "I want your !schedulE");
  EXPECT_TRUE(page["test"]["result"]["matched"]);
  EXPECT_EQ(page["test"]["result"]["text"], autoRepliesOf(nullptr).rules[1].reply);
  // Unlike chatLink, which returns an empty string without a token, this action still gets a link,
  // with token= left empty.
  EXPECT_EQ(page["head"]["actions"][1]["href"],
            "https://kavro.example/widget/comments?mode=chat&theme=neon&token=");
  EXPECT_EQ(valuesOf(page["counters"], "value"),
            (std::vector<std::string>{"Enabled", "3", "3", "Default"}));
  // An empty rule list that was synced is kept as empty and does not bring back the three default
  // rules. Loyalty tiers behave the other way round.
  Json doc = {{"autoReplies", {{"rules", Json::array()}}}};
  page = botRepliesPage(inputs(&doc, kNoToken), "!discord");
  EXPECT_FALSE(page["test"]["result"]["matched"]);
  EXPECT_EQ(page["rules"]["entries"], Json::array());
}

// --- loyalty ---

TEST_F(CommunityPagesTest, LoyaltyFillsEveryFieldFromItsDefaults) {
  // The empty prefix, tiers and triggers are present but hold nothing, and they must be replaced
  // by defaults just like the missing store name.
  Json doc = {
      {"loyalty",
       {{"codePrefix", ""},
        {"tiers", Json::array()},
        {"botTriggers", Json::array()},
        {"storeUrl", "https://shop.example"},
        {"snapshot",
         {{"totalMembers", 3},
          {"totalPointsIssued", 12345},
          {"leaderboard",
           Json::array(
               {{{"rank", 1}, {"username", "nora"}, {"tierNameAr", "ذهبي"}, {"points", 2400}}})},
          {"latestBotReply", {{"messageAr", "شكرا"}, {"code", "KAV-1"}}}}}}}};
  Loyalty loyalty = loyaltyOf(&doc);
  EXPECT_EQ(loyalty.codePrefix, "KAV");
  ASSERT_EQ(loyalty.tiers.size(), 4u);
  EXPECT_EQ(loyalty.tiers[3].nameEn, "Platinum");
  EXPECT_EQ(loyalty.tiers[0].nameAr, "برونزي");
  EXPECT_EQ(loyalty.botTriggers, (std::vector<std::string>{"!points", "points"}));
  EXPECT_EQ(loyalty.storeNameEn, "Supporter Store");

  Json page = loyaltyPage(inputs(&doc, kNoToken), "store");
  EXPECT_EQ(valuesOf(page["counters"], "value"),
            (std::vector<std::string>{"3", "12,345", "Active", "KAV", "4", "Default"}));
  // The tier line uses the Arabic name although the translator is English, and the preview message
  // below does the same with tierNameAr.
  EXPECT_EQ(page["side"]["tiers"][2], "ذهبي: 15%");
  EXPECT_EQ(page["side"]["code"], "KAV-1");
  // No token means no address for the frame to load.
  EXPECT_EQ(page["preview"]["frame"]["url"], "");
  EXPECT_EQ(loyaltyPreviewMessage(en_, &doc), "\u2068nora\u2069: 2,400 points - ذهبي");
  EXPECT_EQ(loyaltyPreviewMessage(en_, nullptr), "No loyalty members yet.");

  // With a token the links work even when nothing was synced, and the reply text falls back to a
  // placeholder.
  Json withToken = loyaltyPage(inputs(nullptr, kToken), "bot");
  EXPECT_EQ(withToken["links"][0]["link"]["url"],
            "https://kavro.example/loyalty/store?token=t%261");
  EXPECT_EQ(withToken["preview"]["link"]["url"],
            "https://kavro.example/widget/loyalty-bot?token=t%261");
  EXPECT_EQ(withToken["side"]["reply"], "No bot reply yet");
}

// --- bounded work ---

TEST_F(CommunityPagesTest, AHundredThousandSupportersGiveBoundedPages) {
  Json list = Json::array();
  for (int i = 0; i < 100'000; ++i) {
    // i % 997 puts about a hundred supporters on each coin value, so the order within a value has
    // to be settled by points.
    list.push_back({{"name", "v" + std::to_string(i)}, {"giftCoins", i % 997}, {"points", i}});
  }
  Json doc = snapshotDoc(std::move(list));
  Json supporters = supportersPage(inputs(&doc, kToken), "");
  EXPECT_EQ(supporters["list"]["entries"].size(), 10u);
  // All 100,000 entries are counted although just ten are listed. The figure is shortened to 100K,
  // whereas the loyalty page writes 12,345 in full.
  EXPECT_EQ(supporters["counters"][0]["value"], "100K");
  EXPECT_EQ(rankingsPage(inputs(&doc, kToken), "top")["leaderboard"]["rows"].size(), 10u);
}

}  // namespace
}  // namespace kavro::shell::app::community
