/*
 * Checks the live poller in simulated time against a fake HTTP client, then the functions that
 * turn snapshot items into events. A test queues answers, starts the poller and moves the clock;
 * the events and status changes that follow are collected through callbacks. The tests fix which
 * activity ids are delivered, when the next poll leaves, and how failures, stops, restarts and
 * gaps are reported. The mapping tests need neither clock nor client.
 */
#include <gtest/gtest.h>

#include "core/common/time.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/service/live_poller.hpp"
#include "tests/service/fake_http.hpp"

namespace kavro::service {
namespace {

class LivePollerTest : public ::testing::Test {
 protected:
  // Both callbacks are set before a test calls start(), so nothing from the first poll is missed.
  void SetUp() override {
    poller_.onEvent([this](const Json& e) { events_.push_back(e); });
    poller_.subscribe([this](const LiveInputStatus& s) { last_ = s; });
  }
  static std::string body(const Json& snapshot) { return Json{{"snapshot", snapshot}}.dump(); }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& e : events_) out.push_back(e["id"].get<std::string>());
    return out;
  }

  runtime::ManualScheduler clock_;
  testing::FakeHttpClient http_;
  // Takes clock_ and http_ in its constructor, so it has to be declared after them.
  LiveSnapshotPoller poller_{clock_, http_};
  std::vector<Json> events_;
  LiveInputStatus last_;
};

Json activity(std::initializer_list<int> ids) {
  Json list = Json::array();
  for (int id : ids) list.push_back({{"id", id}, {"kind", "like"}, {"username", "v"}});
  return list;
}

TEST_F(LivePollerTest, FirstSnapshotSetsTheBaselineThenActivityDecides) {
  Json first = {{"seq", 1},
                {"isLive", true},
                {"recentActivity", activity({5, 6, 7, 8, 9})},
                {"latestAlert", {{"id", 3}, {"kind", "gift"}, {"username", "a"}}},
                {"latestComment", {{"id", "c1"}, {"username", "b"}, {"comment", "hi"}}}};
  Json second = first;
  second["seq"] = 2;
  // The first snapshot's top id, 9, is the baseline: 10 and 11 are delivered, in rising order
  // although 11 comes first, and 5 is not. The share added next, id 12, brings no event.
  second["recentActivity"] = activity({11, 5, 10});
  second["recentActivity"].push_back({{"id", 12}, {"kind", "share"}});
  second["latestAlert"]["id"] = 4;  // not looked at once activity decides
  http_.answer(200, body(first));
  http_.answer(200, body(second));
  poller_.start("https://s.test/", "  tok  ");
  // Moves no time but runs the poll that start() made due at once.
  clock_.advance(0);
  EXPECT_EQ(ids(), (std::vector<std::string>{"alert-3", "comment-c1"}));
  // The slash at the end of the base address is not doubled, and the blanks around the token are
  // gone.
  EXPECT_EQ(http_.requests.at(0).url, "https://s.test/api/live/snapshot?token=tok");
  EXPECT_TRUE(http_.requests.at(0).noStore);
  EXPECT_EQ(last_.connection, "online");
  EXPECT_EQ(last_.lastSeq, 1);
  clock_.advance(899);
  EXPECT_EQ(http_.requests.size(), 1u);
  clock_.advance(1);  // live: the next poll comes 900 ms after the last one ended
  EXPECT_EQ(ids(),
            (std::vector<std::string>{"alert-3", "comment-c1", "activity-10", "activity-11"}));
  EXPECT_EQ(last_.eventsReceived, 4);
  EXPECT_EQ(last_.lastEvent, "like from v");
}

TEST_F(LivePollerTest, FailuresBackOffAndRecover) {
  std::vector<InputGap> gaps;
  poller_.setGapListener([&](const InputGap& gap) { gaps.push_back(gap); });
  // Five answers, used in this order, one per poll. The waits between them are 4, 5, 6 and 7 s,
  // one second more after each failure in a row; after the success the delay is 900 ms.
  http_.answer(500, R"({"error":"Service down."})");
  http_.answer(200, R"({"nosnapshot":true})");
  http_.answer(200, "<html>busy</html>");
  http_.failTransport("Empty reply from server");
  http_.answer(200, body({{"isLive", true}}));
  poller_.start("https://s.test", "tok");
  // The clock has not moved when the first poll fails, so the gap starts at this moment and has to
  // keep it through the later failures.
  const common::EpochMs outageFrom = clock_.nowMs();
  EXPECT_EQ(last_.gapSince, 0);  // starting is no outage
  clock_.advance(0);
  EXPECT_EQ(last_.error, "Service down.");
  // From the first failure on, events may be missed: the views say so until it answers again.
  EXPECT_EQ(last_.gapSince, outageFrom);
  EXPECT_EQ(last_.connection, "reconnecting");
  clock_.advance(3999);
  EXPECT_EQ(http_.requests.size(), 1u);
  clock_.advance(1);
  EXPECT_EQ(last_.error, "Could not read live events.");
  clock_.advance(5000);
  // A page instead of JSON: a plain sentence for the creator, the parser's words kept apart.
  EXPECT_EQ(last_.error, "The live service sent an answer that is not live data.");
  EXPECT_NE(last_.errorDetail.find("parse error"), std::string::npos) << last_.errorDetail;
  EXPECT_EQ(last_.reconnects, 3);
  EXPECT_EQ(last_.gapSince, outageFrom);
  // A gap is told to the listener when it closes, not while it is still open.
  EXPECT_TRUE(gaps.empty());
  clock_.advance(6000);
  // No answer at all: the same, with the transfer layer's words kept apart.
  EXPECT_EQ(last_.error, kUnreachableText);
  EXPECT_EQ(last_.errorDetail, "Empty reply from server");
  clock_.advance(7000);
  EXPECT_EQ(http_.requests.size(), 5u);
  EXPECT_EQ(last_.error, "");
  EXPECT_EQ(last_.errorDetail, "");
  EXPECT_EQ(last_.connection, "online");
  EXPECT_EQ(last_.gapSince, 0);
  ASSERT_EQ(gaps.size(), 1u);
  EXPECT_EQ(gaps[0].from, outageFrom);
  EXPECT_EQ(gaps[0].to, clock_.nowMs());
  // An outage gives -1 instead of a count; the restart test below has gaps with a known number.
  EXPECT_EQ(gaps[0].missed, -1);
  clock_.advance(900);
  EXPECT_EQ(http_.requests.size(), 6u);
}

// A hung snapshot endpoint: the poll ends at its limit whether or not the transfer noticed,
// and no second request leaves while the first is still with the transfer layer.
TEST_F(LivePollerTest, AHungPollEndsAtItsLimitAndIsNeverDoubled) {
  // Requests now stay open until completeNext, so the test decides when the transfer ends.
  http_.deferred = true;
  poller_.start("https://s.test", "tok");
  clock_.advance(0);
  ASSERT_EQ(http_.requests.size(), 1u);
  EXPECT_EQ(http_.requests[0].timeoutMs, LiveSnapshotPoller::kRequestLimitMs);
  EXPECT_EQ(http_.requests[0].queueLimitMs, LiveSnapshotPoller::kRequestLimitMs);
  // The limit falls at 8000 ms: nothing happens at 7999, and one more millisecond raises the abort
  // flag and counts a reconnect.
  clock_.advance(7999);
  EXPECT_EQ(last_.error, "");
  clock_.advance(1);
  EXPECT_TRUE(http_.requests.at(0).abort->load());
  EXPECT_EQ(last_.error, "Live input request timed out.");
  EXPECT_EQ(last_.connection, "reconnecting");
  EXPECT_EQ(last_.reconnects, 1);
  // Far more than the retry delay, yet the next poll is held back because the aborted transfer has
  // not ended.
  clock_.advance(30000);
  EXPECT_EQ(http_.requests.size(), 1u);
  // The aborted transfer ends late: its answer is not read, and the waiting poll goes out.
  http_.completeNext(200, body({{"recentActivity", activity({1})}}));
  // Still 1: the late answer counts neither as a success nor as a second failure. The held-back
  // poll leaves as soon as the old one ends, without a clock step.
  EXPECT_EQ(last_.reconnects, 1);
  EXPECT_EQ(last_.connection, "reconnecting");
  ASSERT_EQ(http_.requests.size(), 2u);
  http_.completeNext(200, body({{"isLive", true}}));
  EXPECT_EQ(last_.connection, "online");
  EXPECT_EQ(last_.error, "");
}

// Nested far beyond any real snapshot: refused with a plain sentence, the app keeps running.
TEST_F(LivePollerTest, DeeplyNestedAnswersAreRefused) {
  // The brackets balance, so this is well-formed JSON and its depth alone gets it refused.
  std::string deep =
      R"({"snapshot":{"latestAlert":)" + std::string(50'000, '[') + std::string(50'000, ']') + "}}";
  http_.answer(200, deep);
  poller_.start("https://s.test", "tok");
  clock_.advance(0);
  EXPECT_EQ(last_.error, "The live service sent an answer that is not live data.");
  EXPECT_EQ(last_.errorDetail, "The JSON is nested deeper than 64 levels.");
  EXPECT_TRUE(events_.empty());
}

TEST_F(LivePollerTest, StopAndStartKeepCountersAndSeenIds) {
  // On the first snapshot activity 1 is the baseline and is not delivered, while the latest join
  // is.
  Json snap = {{"recentActivity", activity({1})}, {"latestJoin", {{"id", 9}, {"username", "j"}}}};
  http_.answer(200, body(snap));
  poller_.start("https://s.test", "tok");
  clock_.advance(0);
  poller_.stop();
  EXPECT_FALSE(last_.running);
  EXPECT_EQ(last_.lastEvent, "Live input stopped.");
  EXPECT_EQ(last_.connection, "online");  // a stop leaves the connection where it was
  clock_.advance(10000);
  EXPECT_EQ(http_.requests.size(), 1u);
  // The join is still in the snapshot, but its id was seen before the stop. So 2 and 3 are the new
  // ones, and the counter goes from 1 to 3.
  snap["recentActivity"] = activity({1, 2, 3});
  http_.answer(200, body(snap));
  poller_.start("https://s.test", "tok");
  clock_.advance(0);
  EXPECT_EQ(ids(), (std::vector<std::string>{"join-9", "activity-2", "activity-3"}));
  EXPECT_EQ(last_.eventsReceived, 3);

  poller_.start("https://s.test", "   ");
  EXPECT_EQ(last_.error, "Live token is missing.");
  EXPECT_TRUE(last_.running);  // nothing else changes
}

// A poller of a restarted app, told the newest item the previous run delivered: its first
// snapshot delivers what came in meanwhile, once each and marked late, within the late bounds;
// without a mark (a first start) the first snapshot stays a starting point only.
TEST_F(LivePollerTest, ARestartedPollerDeliversWhatItsFirstSnapshotStillHolds) {
  const common::EpochMs now = clock_.nowMs();
  // Ages count back from now, the time at which each case's clock starts, so an item's lateness
  // does not depend on real time.
  auto item = [&](int id, std::int64_t ageMs) {
    return Json{
        {"id", id}, {"kind", "gift"}, {"username", "v"}, {"at", common::formatIsoUtc(now - ageMs)}};
  };
  struct Case {
    std::string name;
    std::optional<double> resumeAfter;
    Json items;
    std::vector<std::string> delivered;  // by the first snapshot
    std::int64_t skipped = 0;            // beyond the late bounds: told as a gap
  };
  Json many = Json::array();
  // 500 items, ids 600 down to 101, each 1 s old. All lie after the mark 100, so the count limit
  // alone leaves out 500 - 200 = 300.
  for (int id = 600; id > 100; --id) many.push_back(item(id, 1000));
  std::vector<std::string> newest200;
  for (int id = 401; id <= 600; ++id) newest200.push_back("activity-" + std::to_string(id));
  const Case cases[] = {
      {"first start: only a starting point",
       std::nullopt,
       Json::array({item(12, 0), item(11, 0), item(10, 0)}),
       {}},
      {"after a restart: the items after the mark, oldest first",
       9,
       Json::array({item(12, 0), item(10, 0), item(11, 0), item(9, 0), item(8, 0)}),
       {"activity-10", "activity-11", "activity-12"}},
      {"nothing new", 12, Json::array({item(12, 0), item(11, 0)}), {}},
      {"older than two minutes: left out",
       9,
       Json::array({item(12, 1000), item(11, LiveSnapshotPoller::kLateWindowMs + 1),
                    item(10, LiveSnapshotPoller::kLateWindowMs + 60000)}),
       {"activity-12"},
       2},
      {"more than 200: the newest 200", 100, many, newest200, 300},
      {"a mark beyond the service's ids: a first look",
       5000,
       Json::array({item(12, 0), item(11, 0)}),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own clock, client and poller, since ids seen by one poller would change
    // what the next case delivers.
    runtime::ManualScheduler clock(now);
    testing::FakeHttpClient http;
    LiveSnapshotPoller poller{clock, http};
    std::vector<std::string> got;
    std::vector<bool> late;
    std::vector<double> items;
    std::vector<InputGap> gaps;
    poller.setGapListener([&](const InputGap& gap) { gaps.push_back(gap); });
    poller.onEvent([&](const Json& e) {
      got.push_back(e["id"]);
      // delivery() describes the event being handed over, so it is read inside the callback. The
      // -1 below stands for an event without an activity id.
      late.push_back(poller.delivery().late);
      items.push_back(poller.delivery().activityId.value_or(-1));
    });
    Json snapshot = {{"isLive", true},
                     {"recentActivity", c.items},
                     {"latestAlert", {{"id", 12}, {"kind", "gift"}, {"username", "v"}}}};
    http.answer(200, body(snapshot));
    Json next = snapshot;
    // 6000 lies above every id and mark in the table, so each case expects exactly one new event
    // from the second snapshot.
    next["recentActivity"].insert(next["recentActivity"].begin(), item(6000, 0));
    http.answer(200, body(next));
    poller.start("https://s.test", "tok", c.resumeAfter);
    clock.advance(0);
    // Where no items are expected, 12 is the top id: no mark, or a mark of 5000, is a first look
    // and brings the alert, while a mark of 12 means nothing is new. The mark 100 is above 12 too,
    // but that case has items to deliver.
    std::vector<std::string> expected = c.delivered;
    // A first look delivers the newest records as a first start does; a resumed one had them.
    if (c.delivered.empty() && (!c.resumeAfter || *c.resumeAfter > 12)) {
      expected = {"alert-12"};
    }
    // Has to stop the test on a mismatch, because the checks below index got, late and items by
    // position.
    ASSERT_EQ(got, expected);
    if (c.skipped == 0) {
      EXPECT_TRUE(gaps.empty());
    } else {
      // In the age case id 12 is delivered and 11 and 10 lie past the window, so 2 are told as
      // missed; the long list tells 300.
      ASSERT_EQ(gaps.size(), 1u);
      EXPECT_EQ(gaps[0].missed, c.skipped);
      EXPECT_EQ(gaps[0].to, now);
      EXPECT_LT(gaps[0].from, now);  // the oldest skipped item's time
    }
    for (std::size_t i = 0; i < c.delivered.size(); ++i) {
      EXPECT_TRUE(late[i]) << got[i];
      EXPECT_EQ("activity-" + std::to_string(static_cast<int>(items[i])), got[i]);
    }
    // The next snapshot goes on from its top, live, not late, nothing twice.
    std::size_t before = got.size();
    clock.advance(LiveSnapshotPoller::kLiveDelayMs);
    ASSERT_EQ(got.size(), before + 1);
    EXPECT_EQ(got.back(), "activity-6000");
    EXPECT_FALSE(late.back());
    EXPECT_EQ(items.back(), 6000);
  }
}

// A stop and a start in one run keep that run's starting point: a stored mark is not used again.
TEST_F(LivePollerTest, AStartInTheSameRunIgnoresAStoredMark) {
  http_.answer(200, body({{"recentActivity", activity({10, 9})}}));
  http_.answer(200, body({{"recentActivity", activity({11, 10, 9})}}));
  poller_.start("https://s.test", "tok");
  clock_.advance(0);
  poller_.stop();
  // Starting from 2 would deliver 9, 10 and 11. Just 11 arrives, because the first snapshot's top
  // id, 10, is still the baseline.
  poller_.start("https://s.test", "tok", 2);
  clock_.advance(0);
  EXPECT_EQ(ids(), std::vector<std::string>{"activity-11"});
}

TEST(LiveEventMapping, ActivityItemsAndCountryMerge) {
  Json snapshot = {{"totalLikes", 120},
                   {"latestComment", {{"id", 1}, {"username", "lc"}, {"comment", "from latest"}}},
                   {"recentComments", Json::array({{{"id", 7},
                                                    {"username", "rc"},
                                                    {"comment", "listed"},
                                                    {"isModerator", true},
                                                    {"supporterRank", 2}}})},
                   {"latestCountryWelcome",
                    {{"username", " @Nora"},
                     {"countryCode", "AE"},
                     {"countryNameEn", ""},
                     {"countryNameAr", "الإمارات"}}}};
  // The whole object is compared, so an extra field fails too. The country is found by username: "
  // @Nora" and "nora" match once blanks, the @ and letter case are set aside.
  Json gift = mapActivityEvent({{"id", 3}, {"kind", "gift"}, {"username", "nora"}, {"amount", 5}},
                               snapshot);
  EXPECT_EQ(gift, Json::parse(R"({"id":"activity-3","source":"alert","kind":"gift",
      "username":"nora","giftCoins":5,"totalLikes":120,"countryCode":"AE",
      "countryName":"الإمارات"})"));
  // An amount becomes giftCoins for a gift but not for a like. An item without a username is given
  // the name "viewer", which does not match the country entry.
  Json like = mapActivityEvent({{"id", 4}, {"kind", "like"}, {"amount", 5}}, snapshot);
  EXPECT_FALSE(like.contains("giftCoins"));
  EXPECT_EQ(like["username"], "viewer");
  EXPECT_FALSE(like.contains("countryCode"));
  // Id 7 is in recentComments, so the name, text and moderator flag come from that entry and the
  // item's own message gives way.
  Json listed = mapActivityEvent({{"id", 7}, {"kind", "comment"}, {"message", "m"}}, snapshot);
  EXPECT_EQ(listed["username"], "rc");
  EXPECT_EQ(listed["comment"], "listed");
  EXPECT_EQ(listed["isModerator"], true);
  EXPECT_EQ(listed["source"], "comment");
  // Id 8 is not listed, so latestComment fills in, although its id is 1.
  Json fallback = mapActivityEvent({{"id", 8}, {"kind", "comment"}}, snapshot);
  EXPECT_EQ(fallback["username"], "lc");
  EXPECT_EQ(fallback["comment"], "from latest");
  // A share maps to null rather than to a partly filled event, in line with id 12 bringing nothing
  // in the poller test.
  EXPECT_TRUE(mapActivityEvent({{"id", 9}, {"kind", "share"}}, snapshot).is_null());
  Json join = mapActivityEvent({{"id", 10}, {"kind", "join"}, {"username", "j"}}, snapshot);
  EXPECT_EQ(join["source"], "join");
}

TEST(LiveEventMapping, TheViewersPictureTravelsWhenTheServiceSendsOne) {
  const std::string pic = "https://cdn.test/a.webp";
  Json snapshot = {
      {"recentComments", Json::array({{{"id", 7}, {"username", "rc"}, {"avatarUrl", pic}}})}};
  EXPECT_EQ(mapAlertEvent({{"id", 1}, {"kind", "gift"}, {"avatarUrl", pic}}, snapshot)["avatarUrl"],
            pic);
  EXPECT_EQ(mapCommentEvent({{"id", 2}, {"avatarUrl", pic}}, snapshot)["avatarUrl"], pic);
  EXPECT_EQ(mapJoinEvent({{"id", 3}, {"avatarUrl", pic}}, snapshot)["avatarUrl"], pic);
  // This item carries no picture; it comes from the recentComments entry with the same id.
  EXPECT_EQ(mapActivityEvent({{"id", 7}, {"kind", "comment"}}, snapshot)["avatarUrl"], pic);
  EXPECT_EQ(
      mapActivityEvent({{"id", 4}, {"kind", "gift"}, {"avatarUrl", pic}}, snapshot)["avatarUrl"],
      pic);
  // Without a picture the key is left out, not set to null, so a reader can test for its presence.
  EXPECT_FALSE(mapAlertEvent({{"id", 5}, {"kind", "gift"}}, snapshot).contains("avatarUrl"));
}

}  // namespace
}  // namespace kavro::service
