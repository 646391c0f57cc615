/*
 * Checks how live events are described, listed and logged. liveFeedDetail turns an event into one
 * line of text through replaceable translation and number hooks; LiveFeed passes events to an
 * ActionEngine and keeps a bounded list, newest first, with the number of actions each one caused.
 * The log tests cover lines for fed events and error records for failed jobs, including when the
 * store refuses writes. Time and posted work move only when a test drives the ManualScheduler, so
 * results do not depend on the real clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/engine_logs.hpp"
#include "core/engine/live_feed.hpp"
#include "core/runtime/manual_scheduler.hpp"

namespace kavro::engine {
namespace {

TEST(LiveFeedDetail, ByKindInEnglish) {
  struct Case {
    Json event;
    std::string expected;
  };
  // Coins may arrive as numeric text, and a count of 0 or none drops the coin part altogether. An
  // unknown kind shows the event's source, and a value that is not an object gives an empty line.
  const std::vector<Case> cases = {
      {Json{{"kind", "gift"}, {"giftName", "Galaxy"}, {"giftCoins", 1000}}, "Galaxy - 1,000 coins"},
      {Json{{"kind", "gift"}, {"giftCoins", "1234567.891"}}, "Gift - 1,234,567.891 coins"},
      {Json{{"kind", "gift"}, {"giftName", "Rose"}, {"giftCoins", 0}}, "Rose"},
      {Json{{"kind", "gift"}}, "Gift"},
      {Json{{"kind", "comment"}, {"comment", "hi"}}, "hi"},
      {Json{{"kind", "comment"}}, "Comment"},
      {Json{{"kind", "like"}, {"totalLikes", 12345}}, "12,345 total likes"},
      {Json{{"kind", "like"}}, "0 total likes"},
      {Json{{"kind", "follow"}}, "New follower"},
      {Json{{"kind", "join"}}, "Joined live"},
      {Json{{"kind", "join"}, {"isSuperFan", true}}, "Super Fan joined"},
      {Json{{"kind", "superfan"}}, "Super Fan event"},
      {Json{{"kind", "live_started"}, {"source", "alert"}}, "alert"},
      {Json("not an event"), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(liveFeedDetail(c.event, FeedText{}), c.expected) << c.event;
}

TEST(LiveFeedDetail, ThousandsSeparators) {
  // At most three decimals are kept, so 0.12345 becomes 0.123, and -0.0001 rounds to a plain 0
  // without a minus sign. Large values are written out in full, never with an exponent.
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "0"},           {999, "999"},
      {1000, "1,000"},    {-1234.5, "-1,234.5"},
      {0.12345, "0.123"}, {1e21, "1,000,000,000,000,000,000,000"},
      {-0.0001, "0"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(groupThousands(value), text) << value;
  EXPECT_EQ(groupThousands(std::nan("")), "NaN");
}

TEST(LiveFeedDetail, UsesTheInjectedTexts) {
  FeedText text;
  std::vector<std::string> keys;
  // Echoes the key and its values and records each key, so the test sees both what was asked for
  // and in which order.
  text.translate = [&keys](std::string_view key, const TextValues& values) {
    keys.emplace_back(key);
    std::string out = "[" + std::string(key);
    for (const auto& [name, value] : values) out += " " + name + "=" + value;
    return out + "]";
  };
  // The # mark proves that counts pass through this hook before they reach translate.
  text.formatNumber = [](double value) {
    return std::string("#") + std::to_string(static_cast<int>(value));
  };
  EXPECT_EQ(liveFeedDetail(Json{{"kind", "like"}, {"totalLikes", 7}}, text),
            "[event.totalLikes count=#7]");
  EXPECT_EQ(liveFeedDetail(Json{{"kind", "gift"}, {"giftCoins", 3}}, text),
            "[event.gift] - [event.coins count=#3]");
  // The nameless gift looks up its fallback name before the coin text. The extra parentheses keep
  // the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(keys, (std::vector<std::string>{"event.totalLikes", "event.gift", "event.coins"}));
}

class LiveFeedTest : public ::testing::Test {
 protected:
  // Must be declared before the engine and the feed: members are built in this order, and both
  // take the scheduler in their constructors.
  runtime::ManualScheduler scheduler_;
  ActionEngine engine_{scheduler_};
  LiveFeed feed_{engine_, scheduler_};
};

TEST_F(LiveFeedTest, FeedsTheEngineAndKeepsTheNewest40) {
  // This single enabled rule is why the follow reports 1 action and the later comments report 0.
  engine_.setConfig(
      Json{{"rules", Json::array({Json{{"id", "r"}, {"enabled", true}, {"trigger", "follow"}}})}});
  Json follow = Json{{"id", "f1"},
                     {"source", "alert"},
                     {"kind", "follow"},
                     {"username", "u"},
                     {"countryName", "Kuwait"}};
  EXPECT_EQ(feed_.feedLiveEvent(follow), 1u);
  ASSERT_EQ(feed_.entries().size(), 1u);
  // The clock has not been advanced yet, so the time is the scheduler's starting point. Without a
  // country code, the entry shows the country name.
  EXPECT_EQ(feed_.entries()[0].toJson(), Json::parse(R"({"id":"f1","at":"2025-01-01T00:00:00.000Z",
      "kind":"follow","username":"u","displayName":"","detail":"New follower","country":"Kuwait","actions":1})"));

  // With the follow, 46 events go in and 40 stay: f1 and c0 to c4 drop out, leaving c44 in front
  // and c5 at the back.
  for (int i = 0; i < 45; ++i) {
    scheduler_.advance(1);
    feed_.feedLiveEvent(Json{{"id", std::string("c") + std::to_string(i)},
                             {"source", "comment"},
                             {"countryCode", "AE"},
                             {"countryName", "X"}});
  }
  ASSERT_EQ(feed_.entries().size(), 40u);
  EXPECT_EQ(feed_.entries().front().id, "c44");
  EXPECT_EQ(feed_.entries().back().id, "c5");
  EXPECT_EQ(feed_.entries().front().kind, "comment");  // no kind: the source
  EXPECT_EQ(feed_.entries().front().country, "AE");
  EXPECT_EQ(feed_.entries().front().actions, 0u);
  feed_.clear();
  EXPECT_TRUE(feed_.entries().empty());
  // A null event is accepted and counts as no actions.
  EXPECT_EQ(feed_.feedLiveEvent(LiveEventPtr()), 0u);
}

class EngineLogsTest : public ::testing::Test {
 protected:
  store::MemoryStore store_;
  runtime::ManualScheduler scheduler_;
  records::LogStore logs_{store_, scheduler_, [] { return std::string("device-1"); }};
};

TEST_F(EngineLogsTest, FedEventLines) {
  Json gift = Json{{"id", "alert-7"}, {"source", "alert"}, {"kind", "gift"}, {"username", "sam"}};
  logFedEvent(logs_, FeedOrigin::kLive, gift, 2);
  // Without a kind, the message names the source instead, here "join".
  logFedEvent(logs_, FeedOrigin::kManual, Json{{"id", "m"}, {"source", "join"}}, 0);
  logFedEvent(logs_, FeedOrigin::kDemo, gift, 1);
  Json logs = logs_.readLogs();
  ASSERT_EQ(logs.size(), 3u);
  // Records come back newest first, so the line written first sits at index 2.
  EXPECT_EQ(logs[2]["message"], "gift event received from sam.");
  EXPECT_EQ(logs[2]["level"], "info");
  EXPECT_EQ(logs[2]["area"], "live-input");
  EXPECT_EQ(logs[2]["meta"], (Json{{"eventId", "alert-7"}, {"actions", 2}}));
  EXPECT_EQ(logs[1]["message"], "Manual join event simulated.");
  EXPECT_EQ(logs[0]["message"], "Demo gift event simulated.");

  // A full disk stops neither the event nor its line.
  store_.refuseWrites(true);
  EXPECT_NO_THROW(logFedEvent(logs_, FeedOrigin::kLive, gift, 0));
  // Runs the work left waiting on the scheduler while the store still refuses writes, so a failure
  // there would surface here.
  EXPECT_NO_THROW(scheduler_.runPosted());
  EXPECT_EQ(logs_.logs().size(), 4u);
}

TEST_F(EngineLogsTest, FailedJobsWriteAnErrorRecord) {
  // Finishes each job at once with a failed result, whose text must reappear at the end of the
  // logged message.
  struct Failing final : JobExecutor {
    void execute(std::shared_ptr<JobContext> context) override {
      context->finish(JobResult{false, "Control action failed (addLikes)"});
    }
  };
  ActionEngine engine(scheduler_, 1, std::make_shared<Failing>());
  // Must be registered before the event is queued for the failure to be logged; the returned
  // function is called at the end to detach it.
  auto remove = logActionFailures(engine, logs_);
  engine.setConfig(
      Json{{"rules", Json::array({Json{{"id", "r"},
                                       {"name", "Likes"},
                                       {"enabled", true},
                                       {"trigger", "follow"},
                                       {"outputs", Json::array({"message", "control"})}}})}});
  engine.enqueueEvent(Json{{"id", "e"},
                           {"source", "alert"},
                           {"kind", "follow"},
                           {"username", "u"},
                           {"displayName", "Viewer"}});
  // Lets work due at the current time run without moving the clock.
  scheduler_.advance(0);
  Json logs = logs_.readLogs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0]["level"], "error");
  EXPECT_EQ(logs[0]["area"], "action-engine");
  EXPECT_EQ(logs[0]["message"], "Action failed locally: Control action failed (addLikes)");
  // The record's username holds the display name "Viewer", not the account name "u".
  EXPECT_EQ(logs[0]["meta"],
            Json::parse(R"({"ruleName":"Likes","eventKind":"follow","username":"Viewer",
      "outputs":["message","control"]})"));

  // A full store does not disturb the engine.
  store_.refuseWrites(true);
  engine.enqueueEvent(Json{{"id", "e2"}, {"source", "alert"}, {"kind", "follow"}});
  EXPECT_NO_THROW(scheduler_.advance(0));
  // Both failures are counted, so the refused write did not keep the engine from finishing the
  // second job.
  EXPECT_EQ(engine.failed(), 2u);
  remove();
}

}  // namespace
}  // namespace kavro::engine
