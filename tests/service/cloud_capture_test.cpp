/*
 * Drives CloudCapture through a fake host, a scripted HTTP client, a memory store and a hand-moved
 * clock. Unless a test turns on deferred mode, the fake answers inside the call that sends, so
 * state can be checked on the next line. Answers therefore have to be queued before the call or
 * clock step that uses them up. The tests cover which name is followed, when a start goes out,
 * what the live test buttons send, and how status reads behave while one is unanswered.
 */
#include <gtest/gtest.h>

#include "core/common/text.hpp"
#include "core/records/log_store.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/service/cloud_capture.hpp"
#include "tests/service/fake_host.hpp"
#include "tests/service/fake_http.hpp"

namespace kavro::service {
namespace {

class CloudCaptureTest : public ::testing::Test {
 protected:
  runtime::ManualScheduler clock_;
  store::MemoryStore store_;
  testing::FakeHttpClient http_;
  testing::FakeHost host_;
  ServiceClient client_{http_, store_};
  records::LogStore logs_{store_, clock_, [] { return std::string("win-d"); }};
  int syncs_ = 0;
  // Built from the members above, so it has to stay below them: members are constructed in
  // declaration order and destroyed in reverse.
  CloudCapture capture_{clock_, host_, client_, logs_, [] {}, [this] { ++syncs_; }};

  // Counts start requests over the whole test, leaving out other traffic.
  std::size_t startRequests() const {
    std::size_t n = 0;
    for (const auto& r : http_.requests) n += r.url.find("/capture/start") != std::string::npos;
    return n;
  }
};

TEST_F(CloudCaptureTest, FollowsTheAccountHandle) {
  // The leading @ and the trailing space are stripped, so "@nora.live " is followed as
  // "nora.live".
  host_.document = Json{{"setup", {{"account", {{"tiktokHandle", "@nora.live "}}}}}};
  capture_.followAccount();
  EXPECT_EQ(capture_.username(), "nora.live");
  // While the document names a handle, a name set by hand does not replace it.
  capture_.setUsername("someone-else");
  EXPECT_EQ(capture_.username(), "nora.live");
}

TEST_F(CloudCaptureTest, AutomaticStartRetriesEvery45Seconds) {
  host_.liveToken = "wt";
  host_.sessionValue.user["creatorName"] = "nora";  // the name the capture follows
  host_.document = Json::object();                  // the session's first sync document came
  // The status is 200, yet "ok":false makes it a failed start: the session and its error are still
  // taken over.
  http_.answer(200, R"({"ok":false,"error":"Room not live.","session":{"status":"error"}})");
  capture_.setUsername("nora");  // signed in, token and name known: starts at once
  EXPECT_EQ(startRequests(), 1u);
  EXPECT_EQ(capture_.state().status(), "error");
  EXPECT_EQ(capture_.state().error, "Room not live.");
  EXPECT_EQ(host_.message, "Live capture command failed.");
  // One millisecond short of the 45000 ms retry; the step of 1 below completes it.
  clock_.advance(44999);
  EXPECT_EQ(startRequests(), 1u);
  // Queued before the clock moves, because the retry is sent and answered inside advance().
  http_.answer(200, R"({"session":{"status":"connected","username":"nora"}})");
  clock_.advance(1);
  EXPECT_EQ(startRequests(), 2u);
  EXPECT_EQ(capture_.state().status(), "connected");
  clock_.advance(45000);
  EXPECT_EQ(startRequests(), 2u);  // connected for the right name: nothing to do
}

TEST_F(CloudCaptureTest, NoAutomaticStartBeforeTheFirstSyncDocumentNorTwiceIn45Seconds) {
  host_.liveToken = "wt";
  host_.sessionValue.user["creatorName"] = "Nora N.";
  http_.answer(200, R"({"ok":false,"error":"Room not live.","session":{"status":"error"}})");
  // Signed in and with a token, but with no sync document yet, neither call may send a start.
  capture_.followAccount();
  capture_.restartAutoStart();
  EXPECT_EQ(startRequests(), 0u);  // the display name is not the handle

  host_.document = Json{{"setup", {{"account", {{"tiktokHandle", "nora.live"}}}}}};
  // True reports that the followed name changed.
  EXPECT_TRUE(capture_.followAccount());
  capture_.restartAutoStart();
  EXPECT_EQ(startRequests(), 1u);
  // The handle changes on the service: followed at once, started when 45 s have passed.
  host_.document = Json{{"setup", {{"account", {{"tiktokHandle", "nora.tv"}}}}}};
  EXPECT_TRUE(capture_.followAccount());
  capture_.restartAutoStart();
  EXPECT_EQ(capture_.username(), "nora.tv");
  EXPECT_EQ(startRequests(), 1u);
  // The first start went out at clock time 0, so the one held back for the new handle becomes due
  // exactly here.
  clock_.advance(CloudCapture::kAutoStartMs);
  EXPECT_EQ(startRequests(), 2u);
  EXPECT_NE(http_.requests.back().body->find("nora.tv"), std::string::npos);
}

TEST_F(CloudCaptureTest, LiveTestFields) {
  // The coins field is Json because a count can come as a number or as text.
  struct Case {
    const char* kind;
    Json coins;
    const char* body;
  };
  host_.liveToken = "wt";
  // Traced by row: 0 coins are raised to 1, the text "250" becomes the number 250, a follow
  // ignores the 9 and sends amount 1, and a reset carries no user fields. Bodies are compared as
  // text, so the key order counts too.
  const Case cases[] = {
      {"gift", 0,
       R"({"token":"wt","command":"addGiftCoins","username":"sam","displayName":"sam","giftName":"Rose","giftCoins":1,"amount":1})"},
      {"likes", "250",
       R"({"token":"wt","command":"addLikes","username":"sam","displayName":"sam","amount":250})"},
      {"follow", 9,
       R"({"token":"wt","command":"addFollowers","username":"sam","displayName":"sam","amount":1})"},
      {"reset", 9, R"({"token":"wt","command":"resetMetric","metric":"all"})"},
  };
  for (const auto& c : cases) {
    capture_.sendCloudLiveTest(c.kind, SimulatorFields{"sam", "", c.coins});
    EXPECT_EQ(*http_.requests.back().body, c.body) << c.kind;
  }
  // One sync callback for each of the four commands answered.
  EXPECT_EQ(syncs_, 4);
  EXPECT_EQ(logs_.readLogs()[0]["message"], "Cloud live test reset sent.");

  // Without a token all three entry points stop before the network. Index 0 is the newest entry,
  // so the reset's message is still on top after the start call.
  host_.liveToken.clear();
  std::size_t before = http_.requests.size();
  capture_.sendCloudLiveTest("gift", SimulatorFields{"sam", "", 5});
  capture_.resetLiveData("supporters");
  capture_.startCloudCapture();
  EXPECT_EQ(http_.requests.size(), before);
  EXPECT_EQ(logs_.readLogs()[0]["message"],
            "Live supporters metric reset blocked because no widget token is synced.");
}

// With the control endpoint hung, a burst of clicks sends one command per button; the button
// takes clicks again once its call is answered.
TEST_F(CloudCaptureTest, OneCallPerButtonWhileItsCallIsOut) {
  host_.liveToken = "wt";
  http_.deferred = true;
  // 36 calls leave only two requests out, one for likes and one for the reset; the gift below is
  // the third.
  for (int i = 0; i < 18; ++i) {
    capture_.sendCloudLiveTest("likes", SimulatorFields{"sam", "", 5});
    capture_.resetLiveData("all");
  }
  capture_.sendCloudLiveTest("gift", SimulatorFields{"sam", "", 5});
  ASSERT_EQ(http_.requests.size(), 3u);
  EXPECT_TRUE(capture_.liveTestOpen("likes"));
  EXPECT_TRUE(capture_.liveTestOpen("gift"));
  EXPECT_FALSE(capture_.liveTestOpen("follow"));
  EXPECT_TRUE(capture_.resetOpen("all"));
  EXPECT_FALSE(capture_.resetOpen("supporters"));

  // Completes the oldest waiting call, the likes one. A 504 frees the button just as a success
  // would.
  http_.completeNext(504, "{}");
  EXPECT_FALSE(capture_.liveTestOpen("likes"));
  capture_.sendCloudLiveTest("likes", SimulatorFields{"sam", "", 5});
  EXPECT_EQ(http_.requests.size(), 4u);
}

TEST_F(CloudCaptureTest, PollFailuresOnlyShowWhileConnected) {
  // Status reads depend on the token, not on being signed in.
  host_.signedIn = false;
  host_.liveToken = "wt";
  // This read fails before any session was connected, so its error stays hidden.
  http_.answer(500, "{}");
  capture_.restartStatusPoll();
  EXPECT_EQ(capture_.state().error, "");
  http_.answer(200, R"({"session":{"status":"connected"}})");
  clock_.advance(3000);
  http_.answer(500, R"({"error":"Capture lost."})");
  clock_.advance(3000);
  EXPECT_EQ(capture_.state().error, "Capture lost.");
  // With the token gone, restarting the poll drops both the session and the error shown for it.
  host_.liveToken.clear();
  capture_.restartStatusPoll();
  EXPECT_TRUE(capture_.state().session.is_null());
  EXPECT_EQ(capture_.state().error, "");
}

// A status read that hangs: the 3 s ticks send no more reads until it is answered; an answer
// for a token that changed meanwhile is not shown, and a read for the new token follows it.
TEST_F(CloudCaptureTest, StatusPollNeverStacksReads) {
  host_.signedIn = false;
  host_.liveToken = "wt";
  http_.deferred = true;
  capture_.restartStatusPoll();
  clock_.advance(3000 * 5);
  EXPECT_EQ(http_.requests.size(), 1u);
  host_.liveToken = "wt-2";
  capture_.restartStatusPoll();
  EXPECT_EQ(http_.requests.size(), 1u);
  // Belongs to the read sent for "wt", so it is discarded, and the read for "wt-2" leaves from
  // within this completion without a clock step.
  http_.completeNext(200, R"({"session":{"status":"connected","username":"old"}})");
  EXPECT_TRUE(capture_.state().session.is_null());
  ASSERT_EQ(http_.requests.size(), 2u);
  EXPECT_NE(http_.requests[1].url.find("token=wt-2"), std::string::npos);
  http_.completeNext(200, R"({"session":{"status":"connecting"}})");
  EXPECT_EQ(capture_.state().status(), "connecting");
  clock_.advance(3000);
  EXPECT_EQ(http_.requests.size(), 3u);
}

// A long token keeps its first ten and last six characters: the 23 characters here lose the seven
// in the middle. An 11-character token comes back whole.
TEST(MaskToken, Forms) {
  EXPECT_EQ(common::maskToken(""), "none");
  EXPECT_EQ(common::maskToken("short-token"), "short-token");
  EXPECT_EQ(common::maskToken("abcdefghij0123456789XYZ"), "abcdefghij...789XYZ");
}

}  // namespace
}  // namespace kavro::service
