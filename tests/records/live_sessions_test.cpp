#include <gtest/gtest.h>

#include "core/records/live_sessions.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/store/keys.hpp"

namespace kavro::records {
namespace {

class LiveSessionsTest : public ::testing::Test {
 protected:
  store::MemoryStore store_;
  runtime::ManualScheduler clock_;
  LiveSessionStore sessions_{store_, clock_, [] { return std::string("win-device"); }};

  static Json gift(const std::string& user, const char* name, Json coins) {
    return {{"id", "alert-" + user}, {"source", "alert"}, {"kind", "gift"},
            {"username", user},      {"giftName", name},  {"giftCoins", coins}};
  }
};

TEST_F(LiveSessionsTest, StartStopStartGivesTwoRecords) {
  Json first = sessions_.startLiveSession("tok-A");
  EXPECT_EQ(first["status"], "active");
  EXPECT_EQ(first["deviceId"], "win-device");
  EXPECT_EQ(*store_.get(store::keys::kActiveLiveSession), first["id"]);
  clock_.advance(60'000);
  auto ended = sessions_.endLiveSession();
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended)["status"], "ended");
  EXPECT_EQ((*ended)["endedAt"], "2025-01-01T00:01:00.000Z");
  EXPECT_FALSE(store_.get(store::keys::kActiveLiveSession));
  EXPECT_FALSE(sessions_.endLiveSession());
  Json second = sessions_.startLiveSession("tok-A");
  Json list = sessions_.listLiveSessions();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], second["id"]);
  EXPECT_EQ(list[1]["status"], "ended");
}

TEST_F(LiveSessionsTest, SameTokenContinuesOtherTokenEndsFirst) {
  Json a = sessions_.startLiveSession("tok-A");
  sessions_.recordLiveEvent(2, nullptr);
  // A restart builds a new store object over the same storage.
  LiveSessionStore restarted(store_, clock_, [] { return std::string("win-device"); });
  Json again = restarted.startLiveSession("tok-A");
  EXPECT_EQ(again["id"], a["id"]);
  EXPECT_EQ(again["events"], 1);
  Json b = restarted.startLiveSession("tok-B");
  Json list = restarted.listLiveSessions();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], b["id"]);
  EXPECT_EQ(list[1]["status"], "ended");
}

TEST_F(LiveSessionsTest, CountsEventsAndCapsActivity) {
  sessions_.recordLiveEvent(1, nullptr);  // nothing active: not recorded
  sessions_.recordLiveError();
  EXPECT_TRUE(sessions_.listLiveSessions().empty());
  sessions_.startLiveSession("tok");
  for (int i = 0; i < 251; ++i) {
    Json event = {{"id", "comment-" + std::to_string(i)},
                  {"source", "comment"},
                  {"kind", "comment"},
                  {"comment", "hi"}};
    sessions_.recordLiveEvent(i % 2, &event);
  }
  sessions_.recordLiveError();
  Json active = *sessions_.activeLiveSession();
  EXPECT_EQ(active["events"], 251);
  EXPECT_EQ(active["actions"], 125);
  EXPECT_EQ(active["errors"], 1);
  ASSERT_EQ(active["activity"].size(), 250u);
  EXPECT_EQ(active["activity"][0]["id"], "comment-250");
  EXPECT_EQ(active["activity"][249]["id"], "comment-1");
  EXPECT_EQ(active["activity"][0]["kind"], "comment");
  EXPECT_EQ(active["activity"][0]["actions"], 0);
}

TEST_F(LiveSessionsTest, HundredAndFirstSessionPushesOutTheOldest) {
  Json first = sessions_.startLiveSession("tok-0");
  for (int i = 1; i <= 100; ++i) sessions_.startLiveSession("tok-" + std::to_string(i));
  Json list = sessions_.listLiveSessions();
  ASSERT_EQ(list.size(), 100u);
  for (const auto& r : list) EXPECT_NE(r["id"], first["id"]);
}

TEST_F(LiveSessionsTest, ASessionChangedDuringUploadStaysPending) {
  sessions_.startLiveSession("tok");
  Json sent = sessions_.pendingLiveSessions();
  ASSERT_EQ(sent.size(), 1u);
  sessions_.recordLiveEvent(1, nullptr);  // arrives while the upload is under way
  sessions_.markLiveSessionsUploaded(sent);
  EXPECT_EQ(sessions_.pendingLiveSessions().size(), 1u);
  sessions_.markLiveSessionsUploaded(sessions_.pendingLiveSessions());
  EXPECT_TRUE(sessions_.pendingLiveSessions().empty());
  sessions_.recordLiveError();  // every change makes it pending again
  EXPECT_EQ(sessions_.pendingLiveSessions().size(), 1u);
}

TEST_F(LiveSessionsTest, UnreadableListsAndStaleActiveKeys) {
  store_.set(store::keys::kLiveSessions, "{\"not\":\"a list\"}");
  EXPECT_TRUE(sessions_.listLiveSessions().empty());
  store_.set(store::keys::kActiveLiveSession, "live-gone");
  EXPECT_FALSE(sessions_.activeLiveSession());
  sessions_.recordLiveEvent(1, nullptr);
  EXPECT_TRUE(sessions_.listLiveSessions().empty());
}

TEST(MergeLiveSessions, LocalWinsAndNewestFirst) {
  Json local = Json::parse(R"([{"id":"a","startedAt":"2025-01-02T00:00:00.000Z","events":5},
                               {"id":"bad","startedAt":"never"}])");
  Json service = Json::parse(R"([{"id":"a","startedAt":"2025-01-02T00:00:00.000Z","events":1},
                                 {"id":"s","startedAt":"2025-01-03T00:00:00.000Z"},
                                 "junk", {"id":"old","startedAt":"2024-12-01T00:00:00Z"}])");
  Json merged = mergeLiveSessions(local, service);
  ASSERT_EQ(merged.size(), 4u);
  EXPECT_EQ(merged[0]["id"], "s");
  EXPECT_EQ(merged[1]["id"], "a");
  EXPECT_EQ(merged[1]["events"], 5);
  EXPECT_EQ(merged[2]["id"], "old");
  EXPECT_EQ(merged[3]["id"], "bad");
  EXPECT_EQ(mergeLiveSessions(nullptr, "x"), Json::array());
}

TEST_F(LiveSessionsTest, SummaryRanksSupportersAndGifts) {
  Json activity = Json::array({
      {{"kind", "follow"}, {"username", "bob"}},
      gift("amy", "Rose", 1),
      gift("amy", "Rose", 0),
      {{"kind", "comment"}, {"displayName", "Super Cat"}, {"isSuperFan", true}},
      {{"kind", "join"}, {"username", " cat "}, {"isSuperFan", true}, {"countryCode", "AE"}},
  });
  Json summary = summarizeLiveActivity(activity);
  const Json& s = summary["supporters"];
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0]["username"], "cat");
  EXPECT_EQ(s[0]["points"], 20);
  EXPECT_EQ(s[0]["country"], "AE");
  EXPECT_EQ(s[1]["username"], "bob");
  EXPECT_EQ(s[1]["points"], 5);
  EXPECT_EQ(s[2]["username"], "amy");
  EXPECT_EQ(s[2]["gifts"], 2);
  EXPECT_EQ(s[2]["giftCoins"], 1);
  EXPECT_EQ(s[2]["points"], 2);
  EXPECT_EQ(s[3]["displayName"], "Super Cat");
  EXPECT_EQ(s[3]["points"], 1);  // a Super Fan's comment scores as a comment
  EXPECT_EQ(summary["gifts"],
            Json::parse(R"([{"name":"Rose","count":2,"totalCoins":1,"senders":1}])"));
  EXPECT_EQ(summarizeLiveActivity("nonsense"), Json::parse(R"({"supporters":[],"gifts":[]})"));
}

}  // namespace
}  // namespace kavro::records
