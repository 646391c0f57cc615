#include <gtest/gtest.h>

#include <vector>

#include "core/runtime/manual_scheduler.hpp"
#include "core/shell/app/effects.hpp"
#include "core/shell/app/overlay_channel.hpp"
#include "core/store/keys.hpp"
#include "core/store/store.hpp"
#include "tests/shell_app/fakes.hpp"

namespace kavro::shell::app {
namespace {

constexpr common::EpochMs kStart = runtime::ManualScheduler::kDefaultStart;

Json record(std::string_view title) {
  return Json{{"id", "p1"},
              {"type", "message"},
              {"title", title},
              {"message", "m"},
              {"position", "center"}};
}

TEST(OverlayChannel, PublishStoresAndTellsListeners) {
  store::MemoryStore store;
  runtime::ManualScheduler clock;
  OverlayChannel channel(store, clock);
  std::vector<OverlayMessage> heard;
  auto subscription = channel.subscribe([&](const OverlayMessage& m) { heard.push_back(m); });
  ASSERT_EQ(heard.size(), 1u);  // read() at once: nothing stored yet
  EXPECT_EQ(heard[0], OverlayMessage{});

  clock.advance(5);
  channel.publish(record("Hi"));
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[1].overlay["title"], "Hi");
  EXPECT_EQ(heard[1].at, kStart + 5);
  EXPECT_EQ(channel.read(), heard[1]);
  EXPECT_EQ(Json::parse(*store.get(store::keys::kOverlay)),
            (Json{{"overlay", record("Hi")}, {"at", kStart + 5}}));

  // A later subscriber starts from the stored record.
  std::vector<OverlayMessage> late;
  auto second = channel.subscribe([&](const OverlayMessage& m) { late.push_back(m); });
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].overlay["title"], "Hi");

  channel.publish(nullptr);
  EXPECT_TRUE(heard.back().overlay.is_null());
  EXPECT_TRUE(channel.read().overlay.is_null());

  subscription.reset();
  channel.publish(record("After"));
  EXPECT_EQ(heard.size(), 3u);
  EXPECT_EQ(late.size(), 3u);
}

TEST(OverlayChannel, UnreadableStoredMessagesReadAsNothing) {
  store::MemoryStore store;
  runtime::ManualScheduler clock;
  OverlayChannel channel(store, clock);
  for (std::string_view stored : {"{not json", "42", R"({"overlay":"text","at":"x"})", "null"}) {
    store.set(store::keys::kOverlay, stored);
    EXPECT_EQ(channel.read(), OverlayMessage{}) << stored;
  }
}

TEST(OverlayChannel, RefusedStoreStillReachesListeners) {
  store::MemoryStore store;
  store.refuseWrites(true);
  runtime::ManualScheduler clock;
  OverlayChannel channel(store, clock);
  std::vector<OverlayMessage> heard;
  auto subscription = channel.subscribe([&](const OverlayMessage& m) { heard.push_back(m); });
  channel.publish(record("Hi"));
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[1].overlay["title"], "Hi");
}

class EffectsTest : public ::testing::Test {
 protected:
  runtime::ManualScheduler scheduler_;
  testing::FakeSender sender_;
  EffectRegistry effects_{scheduler_, sender_};
  std::vector<EffectOutcome> outcomes_;
  EffectRegistry::Callback record_ = [this](const EffectOutcome& o) { outcomes_.push_back(o); };
};

TEST_F(EffectsTest, AnswerTimeoutAndClosingEachEndAnEffectOnce) {
  std::string answered = effects_.request(1, "audio.play", Json{{"url", "u"}}, 1000, record_);
  std::string lost = effects_.request(1, "speech.speak", Json::object(), 1000, record_);
  std::string closed = effects_.request(2, "speech.speak", Json::object(), 0, record_);
  ASSERT_EQ(sender_.of("effect").size(), 2u);
  EXPECT_EQ(sender_.of("effect")[0]["effect"], "audio.play");
  EXPECT_EQ(sender_.of("effect")[0]["args"]["url"], "u");

  // Another client cannot end someone else's effect.
  EXPECT_FALSE(effects_.complete(2, Json{{"type", "effectDone"}, {"id", answered}, {"ok", true}}));
  EXPECT_TRUE(effects_.complete(
      1, Json{{"type", "effectDone"}, {"id", answered}, {"ok", true}, {"value", 3}}));
  ASSERT_EQ(outcomes_.size(), 1u);
  EXPECT_TRUE(outcomes_[0].ok);
  EXPECT_EQ(outcomes_[0].value, 3);

  scheduler_.advance(1000);
  ASSERT_EQ(outcomes_.size(), 2u);
  EXPECT_TRUE(outcomes_[1].timedOut);
  EXPECT_FALSE(outcomes_[1].ok);
  // A late answer is dropped.
  EXPECT_FALSE(effects_.complete(1, Json{{"type", "effectDone"}, {"id", lost}, {"ok", true}}));

  effects_.clientClosed(2);
  ASSERT_EQ(outcomes_.size(), 3u);
  EXPECT_FALSE(outcomes_[2].ok);
  EXPECT_EQ(effects_.waiting(), 0u);
  EXPECT_FALSE(effects_.complete(2, Json{{"type", "effectDone"}, {"id", closed}}));
}

TEST_F(EffectsTest, MalformedAnswersAreIgnored) {
  std::string id = effects_.request(1, "audio.play", Json::object(), 0, record_);
  for (const Json& bad : {Json{{"type", "effectDone"}}, Json{{"type", "effectDone"}, {"id", 7}},
                          Json{{"type", "effectDone"}, {"id", "fx-999"}}}) {
    EXPECT_FALSE(effects_.complete(1, bad)) << bad;
  }
  // An answer with odd field types still ends the effect, as a failure without a message.
  EXPECT_TRUE(effects_.complete(1, Json{{"id", id}, {"ok", "yes"}, {"message", 5}}));
  ASSERT_EQ(outcomes_.size(), 1u);
  EXPECT_FALSE(outcomes_[0].ok);
  EXPECT_EQ(outcomes_[0].message, "");
}

}  // namespace
}  // namespace kavro::shell::app
