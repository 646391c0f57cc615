/*
 * Checks how live-session records are kept, merged and summed up, over an in-memory store and one
 * that counts bytes. A start opens or resumes a record, the event, error and gap calls change the
 * active one, and an end closes it and clears the active key. Time comes from a manual scheduler,
 * so expected timestamps are exact. A restart is acted out by building a second store object over
 * the same storage, which is all the two have in common.
 */
#include <gtest/gtest.h>

#include "core/records/live_sessions.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/store/keys.hpp"

namespace kavro::records {
namespace {

// sessions_ is built from store_ and clock_, and C++ builds members in the order they are
// declared, so it has to stay below both.
class LiveSessionsTest : public ::testing::Test {
 protected:
  store::MemoryStore store_;
  runtime::ManualScheduler clock_;
  LiveSessionStore sessions_{store_, clock_, [] { return std::string("win-device"); }};

  // The id depends on the user alone, so two gifts from amy both carry alert-amy; the summary test
  // relies on both still being counted.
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
  // The token is the same as before, yet a new record appears: an ended session is not resumed.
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
  // A different token closes the active record without a call to endLiveSession, then opens its
  // own at the front of the list.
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
  // One event more than the 250 entries kept: comment-0 drops off the far end while the events
  // counter goes on to 251. Odd values of i add one action each, and 1, 3, ... 249 make 125.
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

TEST_F(LiveSessionsTest, TimesWhenEventsMayHaveBeenMissedAreKeptWithTheSession) {
  sessions_.recordInputGap(0, 1000, -1);  // nothing active: not recorded
  EXPECT_TRUE(sessions_.listLiveSessions().empty());
  sessions_.startLiveSession("tok");
  const common::EpochMs start = clock_.nowMs();
  // With -1 as the count, the stored gap has no missed member at all; 65'000 ms become 65 seconds.
  sessions_.recordInputGap(start, start + 65'000, -1);
  sessions_.recordInputGap(start + 70'000, start + 71'000, 300);
  Json gaps = (*sessions_.activeLiveSession())["inputGaps"];
  ASSERT_EQ(gaps.size(), 2u);
  EXPECT_EQ(gaps[0], (Json{{"from", "2025-01-01T00:00:00.000Z"},
                           {"to", "2025-01-01T00:01:05.000Z"},
                           {"seconds", 65}}));
  EXPECT_EQ(gaps[1]["missed"], 300);
  // Gaps are appended, oldest first, unlike the activity list. Filling the cap again pushes out
  // the two gaps above, so the front holds i = 0 and the back holds cap - 1. A count of 0 is
  // stored, unlike -1, and gaps with equal times are not merged.
  for (std::size_t i = 0; i < LiveSessionStore::kInputGapCap; ++i) {
    sessions_.recordInputGap(start + 100'000, start + 101'000, static_cast<std::int64_t>(i));
  }
  gaps = (*sessions_.activeLiveSession())["inputGaps"];
  ASSERT_EQ(gaps.size(), LiveSessionStore::kInputGapCap);  // the newest kept
  EXPECT_EQ(gaps.back()["missed"], LiveSessionStore::kInputGapCap - 1);
  EXPECT_EQ(gaps.front()["missed"], 0);
}

TEST_F(LiveSessionsTest, HundredAndFirstSessionPushesOutTheOldest) {
  Json first = sessions_.startLiveSession("tok-0");
  // Each new token ends the session before it, so 101 records are made. The clock never moves
  // here, so the order of the starts, not their time, has to decide which record goes.
  for (int i = 1; i <= 100; ++i) sessions_.startLiveSession("tok-" + std::to_string(i));
  Json list = sessions_.listLiveSessions();
  ASSERT_EQ(list.size(), 100u);
  for (const auto& r : list) EXPECT_NE(r["id"], first["id"]);
}

TEST_F(LiveSessionsTest, ASessionChangedDuringUploadStaysPending) {
  sessions_.startLiveSession("tok");
  // This snapshot has no events yet. It must be handed back as it was sent, because marking has to
  // tell from it whether the record changed since: the store then holds one event and the snapshot
  // none, so the record stays pending.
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
  // Valid JSON of the wrong shape reads as an empty list instead of raising an error.
  store_.set(store::keys::kLiveSessions, "{\"not\":\"a list\"}");
  EXPECT_TRUE(sessions_.listLiveSessions().empty());
  // An active id with no matching record counts as no active session, and the event after it is
  // dropped rather than creating a record.
  store_.set(store::keys::kActiveLiveSession, "live-gone");
  EXPECT_FALSE(sessions_.activeLiveSession());
  sessions_.recordLiveEvent(1, nullptr);
  EXPECT_TRUE(sessions_.listLiveSessions().empty());
}

// Counts what an event costs the storage: the bytes written and read.
class CountingStore final : public store::KeyValueStore {
 public:
  std::optional<std::string> get(std::string_view key) const override {
    auto value = inner.get(key);
    if (value) bytesRead += value->size();
    return value;
  }
  void set(std::string_view key, std::string_view value) override {
    bytesWritten += value.size();
    inner.set(key, value);
  }
  void remove(std::string_view key) override { inner.remove(key); }

  store::MemoryStore inner;
  mutable std::size_t bytesRead = 0;
  std::size_t bytesWritten = 0;
};

TEST(LiveSessionArchive, AnEventCostsTheSizeOfItsSessionNotOfTheArchive) {
  runtime::ManualScheduler clock;
  CountingStore storage;
  // A full archive: 100 ended sessions of 250 activity entries each (several MB).
  Json archive = Json::array();
  for (int i = 0; i < 100; ++i) {
    Json activity = Json::array();
    for (int j = 0; j < 250; ++j) {
      activity.push_back({{"id", "evt-" + std::to_string(j)},
                          {"kind", "gift"},
                          {"username", "viewer" + std::to_string(j)},
                          {"coins", 5}});
    }
    archive.push_back({{"id", "live-old-" + std::to_string(i)},
                       {"status", "ended"},
                       {"startedAt", "2025-01-01T00:00:00.000Z"},
                       {"activity", activity}});
  }
  const std::size_t archiveBytes = archive.dump().size();
  storage.inner.set(store::keys::kLiveSessions, archive.dump());
  LiveSessionStore sessions(storage, clock, [] { return std::string("device"); });
  sessions.startLiveSession("tok");
  Json event = {{"id", "e"}, {"kind", "gift"}, {"username", "nora"}, {"giftCoins", 3}};
  sessions.recordLiveEvent(1, &event);  // the first may read the archive once

  storage.bytesRead = storage.bytesWritten = 0;
  for (int i = 0; i < 50; ++i) sessions.recordLiveEvent(1, &event);
  // The limit covers all 50 events together. Rewriting the archive for each would cost about 50
  // times its size, so this fails as soon as even one event writes it whole.
  EXPECT_LT(storage.bytesWritten + storage.bytesRead, archiveBytes / 10)
      << "50 events wrote " << storage.bytesWritten << " and read " << storage.bytesRead
      << " bytes of a " << archiveBytes << "-byte archive";
  EXPECT_EQ(sessions.activeLiveSession().value()["events"], 51);
  EXPECT_EQ(sessions.sessions().size(), kSessionCap);
}

TEST(LiveSessionArchive, TheLastEventsSurviveAKillAndTheEndFoldsThemIntoTheArchive) {
  runtime::ManualScheduler clock;
  store::MemoryStore storage;
  auto device = [] { return std::string("device"); };
  std::string id;
  {
    // The inner scope destroys the store with no call to endLiveSession, and no posted work is
    // run, so the counts have to reach storage without either.
    LiveSessionStore sessions(storage, clock, device);
    id = sessions.startLiveSession("tok")["id"];
    for (int i = 0; i < 3; ++i) sessions.recordLiveEvent(2, nullptr);
    sessions.recordLiveError();
    // Killed here: the archive key still holds the session as it started.
  }
  LiveSessionStore restarted(storage, clock, device);
  Json active = restarted.activeLiveSession().value();
  EXPECT_EQ(active["id"], id);
  EXPECT_EQ(active["events"], 3);
  EXPECT_EQ(active["actions"], 6);
  EXPECT_EQ(active["errors"], 1);
  restarted.endLiveSession();
  // While a session runs, its current state lives under a key of its own; ending moves it into the
  // archive and removes that key.
  EXPECT_FALSE(storage.get(store::keys::kActiveLiveSessionRecord));
  // The archive key alone now holds the whole session, for anything that reads it as a whole.
  Json stored = Json::parse(*storage.get(store::keys::kLiveSessions));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["events"], 3);
  EXPECT_EQ(stored[0]["status"], "ended");
}

TEST(MergeLiveSessions, LocalWinsAndNewestFirst) {
  Json local = Json::parse(R"([{"id":"a","startedAt":"2025-01-02T00:00:00.000Z","events":5},
                               {"id":"bad","startedAt":"never"}])");
  // The list holds a duplicate of a, a string that is no record, and a date without milliseconds.
  // The duplicate loses to the local copy, so events stays 5, and the string is skipped, leaving
  // four records.
  Json service = Json::parse(R"([{"id":"a","startedAt":"2025-01-02T00:00:00.000Z","events":1},
                                 {"id":"s","startedAt":"2025-01-03T00:00:00.000Z"},
                                 "junk", {"id":"old","startedAt":"2024-12-01T00:00:00Z"}])");
  Json merged = mergeLiveSessions(local, service);
  ASSERT_EQ(merged.size(), 4u);
  EXPECT_EQ(merged[0]["id"], "s");
  EXPECT_EQ(merged[1]["id"], "a");
  EXPECT_EQ(merged[1]["events"], 5);
  EXPECT_EQ(merged[2]["id"], "old");
  // A start time that cannot be read sorts last, but the record is kept.
  EXPECT_EQ(merged[3]["id"], "bad");
  EXPECT_EQ(mergeLiveSessions(nullptr, "x"), Json::array());
}

// The service's list is read up to its bound, so a huge one costs no more than a long one.
TEST(MergeLiveSessions, AHugeServiceListStaysWithinItsBound) {
  Json service = Json::array();
  for (int i = 0; i < 100000; ++i) {
    service.push_back({{"id", "s" + std::to_string(i)}, {"startedAt", "2025-01-02T00:00:00.000Z"}});
  }
  Json local = Json::parse(R"([{"id":"mine","startedAt":"2025-01-03T00:00:00.000Z"}])");
  Json merged = mergeLiveSessions(local, service);
  // The bound applies to the service's entries alone; the local record comes on top of it.
  ASSERT_EQ(merged.size(), kServiceSessionsRead + 1);
  EXPECT_EQ(merged[0]["id"], "mine");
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
  // The name is trimmed, and ranking goes by points, not by the order of the activity.
  EXPECT_EQ(s[0]["username"], "cat");
  EXPECT_EQ(s[0]["points"], 20);
  EXPECT_EQ(s[0]["country"], "AE");
  EXPECT_EQ(s[1]["username"], "bob");
  EXPECT_EQ(s[1]["points"], 5);
  EXPECT_EQ(s[2]["username"], "amy");
  // The gift of 0 coins still counts as a gift: two gifts, 1 + 0 = 1 coin, 2 points.
  EXPECT_EQ(s[2]["gifts"], 2);
  EXPECT_EQ(s[2]["giftCoins"], 1);
  EXPECT_EQ(s[2]["points"], 2);
  EXPECT_EQ(s[3]["displayName"], "Super Cat");
  EXPECT_EQ(s[3]["points"], 1);  // a Super Fan's comment scores as a comment
  // Gifts are grouped by name, and senders counts distinct people: amy sent both roses, so count
  // is 2 and senders 1.
  EXPECT_EQ(summary["gifts"],
            Json::parse(R"([{"name":"Rose","count":2,"totalCoins":1,"senders":1}])"));
  EXPECT_EQ(summarizeLiveActivity("nonsense"), Json::parse(R"({"supporters":[],"gifts":[]})"));
}

}  // namespace
}  // namespace kavro::records
