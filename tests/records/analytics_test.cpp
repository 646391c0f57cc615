/*
 * Feeds small hand-written session lists to the analytics functions and checks the figures and
 * labels they return. Much of the input is deliberately damaged, with wrong types, missing members
 * or impossible times, because a bad record must not spoil the totals of the good ones.
 */
#include "core/records/analytics.hpp"

#include <gtest/gtest.h>

#include "core/common/time.hpp"

namespace kavro::records {
namespace {

// Dereferences the parse result unchecked, so pass only valid UTC times.
common::EpochMs at(const char* iso) {
  return *common::parseIsoUtc(iso);
}

// Numeric text counts as its number, so "3" adds 3, while "x", null and missing members add 0. An
// entry that is not an object is passed over.
TEST(Analytics, TotalsReadCountersLeniently) {
  Json sessions = Json::parse(R"([
    {"events": 10, "actions": "3", "errors": 1},
    {"events": -5, "actions": null, "errors": "x"},
    {"events": true},
    "not a session"
  ])");
  SessionTotals totals = sessionTotals(sessions);
  EXPECT_EQ(totals.events, 11);  // true counts 1, negatives 0
  EXPECT_EQ(totals.actions, 3);
  EXPECT_EQ(totals.errors, 1);
  EXPECT_EQ(sessionTotals(Json()).events, 0);
}

// One error in 3 events is 33.33...%, shown as 33.3%, and a whole result drops its decimal.
// Without events the rate is 0 even with 4 errors, which avoids dividing by zero.
TEST(Analytics, ErrorRateRoundsToOneDecimal) {
  struct Case {
    double events, errors;
    const char* shown;
  };
  for (const Case& c : {Case{10, 1, "10%"}, Case{3, 1, "33.3%"}, Case{0, 0, "0%"}, Case{0, 4, "0%"},
                        Case{8, 1, "12.5%"}, Case{1000, 1, "0.1%"}}) {
    SessionTotals totals{c.events, 0, c.errors};
    EXPECT_EQ(formatErrorRate(errorRate(totals)), c.shown) << c.events << "/" << c.errors;
  }
}

// A session ends at endedAt, else at lastEventAt, else now. The sum of 30 minutes is divided by
// the 3 usable sessions, not by all 5.
TEST(Analytics, AverageLiveTimeLeavesOutEmptyAndUnreadableSessions) {
  common::EpochMs now = at("2026-01-01T02:00:00.000Z");
  Json sessions = Json::parse(R"([
    {"startedAt": "2026-01-01T00:00:00.000Z", "endedAt": "2026-01-01T00:10:00.000Z"},
    {"startedAt": "2026-01-01T00:00:00.000Z", "lastEventAt": "2026-01-01T00:05:00.000Z"},
    {"startedAt": "not a time", "endedAt": "2026-01-01T00:05:00.000Z"},
    {"startedAt": "2026-01-01T00:30:00.000Z", "endedAt": "2026-01-01T00:20:00.000Z"},
    {"startedAt": "2026-01-01T01:45:00.000Z"}
  ])");
  // 10 min, 5 min and (still open) 15 min; the unreadable and the negative one are left out.
  EXPECT_DOUBLE_EQ(averageLiveMs(sessions, now), 10 * 60 * 1000.0);
  EXPECT_EQ(averageLiveMs(Json::array(), now), 0);

  struct Case {
    double ms;
    const char* shown;
  };
  // Seconds are rounded first, so 59.6 s becomes 60 s and shows as "1m". Larger units are then
  // cut, not rounded: 1 h 5 min 59 s stays "1h 5m". Negative times show as zero.
  for (const Case& c :
       {Case{0, "0s"}, Case{42'000, "42s"}, Case{59'600, "1m"}, Case{5 * 60'000 + 3'000, "5m"},
        Case{3'600'000, "1h 0m"}, Case{3'900'000 + 59'000, "1h 5m"}, Case{-5, "0s"}}) {
    EXPECT_EQ(formatLiveTime(c.ms), c.shown) << c.ms;
  }
}

// An action weighs as much as two events: a scores 4 + 2 = 6, b 2 + 4 = 6 and c 1 + 6 = 7. With
// two actions c drops to 5, and of a and b the lower index wins, which is the newest only if the
// list is kept newest first.
TEST(Analytics, TopSessionPrefersTheNewestOnTies) {
  Json sessions = Json::parse(R"([
    {"id": "a", "events": 4, "actions": 1},
    {"id": "b", "events": 2, "actions": 2},
    {"id": "c", "events": 1, "actions": 3}
  ])");
  EXPECT_EQ(topSessionIndex(sessions), 2u);  // 7 beats 6 and 6
  sessions[2]["actions"] = 2;
  EXPECT_EQ(topSessionIndex(sessions), 0u);  // three-way tie of 6: the first
  EXPECT_FALSE(topSessionIndex(Json::array()));
}

TEST(Analytics, EventMixHasAFloorAndFallsBackToTheSnapshot) {
  Json activity = Json::array();
  for (int i = 0; i < 40; ++i) activity.push_back({{"kind", "gift"}});
  for (int i = 0; i < 5; ++i) activity.push_back({{"kind", "like"}});
  activity.push_back({{"source", "comment"}});  // no kind: the source
  for (const char* kind : {"follow", "join", "superfan", "share"}) {
    activity.push_back({{"kind", kind}});
  }
  activity.push_back(Json::object());  // neither: "event"
  Json sessions = Json::array({{{"activity", activity}}, {{"events", 3}}});
  auto mix = eventMix(sessions, Json::parse(R"([{"kind": "like"}])"));
  // Eight kinds occur but only six are returned, so "share" and "event" fall off the end. Because
  // of the floor the percentages need not add up to 100; here they make 120.
  ASSERT_EQ(mix.size(), 6u);
  EXPECT_EQ(mix[0].kind, "gift");
  EXPECT_EQ(mix[0].count, 40u);
  EXPECT_EQ(mix[0].percent, 78);  // 40 of 51
  EXPECT_EQ(mix[1].kind, "like");
  // 5 of 51 is 9.8. The snapshot's own "like" is not added, since a session already has activity.
  EXPECT_EQ(mix[1].percent, 10);
  EXPECT_EQ(mix[2].kind, "comment");  // equal counts keep their first-seen order
  EXPECT_EQ(mix[2].percent, 8);       // 2 % raised to the floor
  EXPECT_EQ(mix[5].kind, "superfan");

  // No activity in any session: the live snapshot's recent activity is counted instead.
  auto fallback = eventMix(Json::array({{{"events", 3}}}),
                           Json::parse(R"([{"kind": "like"}, {"kind": "like"}, {}])"));
  ASSERT_EQ(fallback.size(), 2u);
  EXPECT_EQ(fallback[0].kind, "like");
  EXPECT_EQ(fallback[0].percent, 67);
  EXPECT_EQ(fallback[1].kind, "event");
  EXPECT_TRUE(eventMix(Json::array(), nullptr).empty());
}

TEST(Analytics, EngagementBars) {
  struct Case {
    double viewers, likes, events;
    std::array<int, 12> bars;
  };
  // Below the offset each bar has a fixed share that fits its index times 17, modulo 42. Bar 3 has
  // 51 - 42 = 9, which is lifted to 18 in the first row and becomes 50 + 9 = 59 in the second. In
  // the last row bar 0 has only the 98.6, rounded to 99.
  for (const Case& c : {
           // a = 1: the pattern alone, lifted to the 18 % floor.
           Case{0, 0, 0, {18, 18, 34, 18, 26, 18, 18, 35, 18, 27, 18, 19}},
           // a = 1050: 350 / 7 = 50 on top of the pattern.
           Case{1000, 40, 10, {50, 67, 84, 59, 76, 51, 68, 85, 60, 77, 52, 69}},
           // a = 690: 98.6 on top: every bar is capped at 100.
           Case{690, 0, 0, {99, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}},
       }) {
    EXPECT_EQ(engagementBars(c.viewers, c.likes, c.events), c.bars) << c.viewers;
  }
}

}  // namespace
}  // namespace kavro::records
