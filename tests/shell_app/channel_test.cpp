/*
 * Tests the overlay and effect parts without an Application around them. A published overlay goes
 * to the stream and to the window views and is stored, so that a later view or a restarted relay
 * can begin from it. Sounds travel as effects: the registry gives each request an id, sends it to
 * one client and calls back once, on the answer, the timeout or the closing of that client. All of
 * them share one manual clock and one fake sender, so the order and number of messages can be
 * checked exactly.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/runtime/manual_scheduler.hpp"
#include "core/shell/app/effects.hpp"
#include "core/shell/app/overlay_channel.hpp"
#include "core/shell/app/overlay_relay.hpp"
#include "core/store/keys.hpp"
#include "core/store/store.hpp"
#include "tests/shell_app/fakes.hpp"

namespace kavro::shell::app {
namespace {

constexpr common::EpochMs kStart = runtime::ManualScheduler::kDefaultStart;

// The id is always the same, so two records differ by title alone.
Json record(std::string_view title) {
  return Json{{"id", "p1"},
              {"type", "message"},
              {"title", title},
              {"message", "m"},
              {"position", "center"}};
}

// The relay with no window view and no page yet.
class RelayTest : public ::testing::Test {
 protected:
  store::MemoryStore store_;
  runtime::ManualScheduler clock_;
  testing::FakeSender sender_;
  EffectRegistry effects_{clock_, sender_};
  // The relay works with this set as the tests change it, so a view counts as a window once its id
  // is inserted here.
  std::set<server::ClientId> windows_;
  OverlayRelay relay_{clock_, store_, sender_, effects_, windows_};
};

TEST_F(RelayTest, PublishReachesTheStreamAndTheWindowsThenIsStored) {
  relay_.start();
  EXPECT_TRUE(sender_.overlays.empty()) << "nothing stored: nothing to send";
  windows_.insert(1);

  clock_.advance(5);
  relay_.publish(record("Hi"));
  ASSERT_EQ(sender_.overlays.size(), 1u);
  // The message carries the time of publishing, 5 ms after the start, and the same object is sent
  // to the windows and stored.
  EXPECT_EQ(sender_.overlays[0], (Json{{"overlay", record("Hi")}, {"at", kStart + 5}}));
  ASSERT_EQ(sender_.of("overlay").size(), 1u);
  EXPECT_EQ(sender_.of("overlay")[0]["message"], sender_.overlays[0]);
  EXPECT_EQ(Json::parse(*store_.get(store::keys::kOverlay)), sender_.overlays[0]);

  // A window view opened later, and a relay started again, begin from the stored record.
  relay_.windowConnected(2);
  EXPECT_EQ(sender_.of("overlay", 2)[0]["message"]["overlay"]["title"], "Hi");
  testing::FakeSender restarted;
  EffectRegistry effects{clock_, restarted};
  // Has its own sender, so the one message counted below can only come from its start, but it
  // shares the store it reads from.
  OverlayRelay again{clock_, store_, restarted, effects, windows_};
  again.start();
  ASSERT_EQ(restarted.overlays.size(), 1u);
  EXPECT_EQ(restarted.overlays[0]["overlay"]["title"], "Hi");

  relay_.publish(nullptr);
  EXPECT_TRUE(sender_.overlays.back()["overlay"].is_null());
  EXPECT_TRUE(relay_.read().overlay.is_null());
}

TEST_F(RelayTest, StillSentWhenTheStoreRefuses) {
  relay_.start();
  store_.refuseWrites(true);
  // Must not throw: sending does not depend on saving, and current() still knows the record the
  // store would not take.
  relay_.publish(record("Hi"));
  ASSERT_EQ(sender_.overlays.size(), 1u);
  EXPECT_EQ(sender_.overlays[0]["overlay"]["title"], "Hi");
  EXPECT_EQ(relay_.current().overlay["title"], "Hi");
}

TEST_F(RelayTest, TheEngineRecordWinsInTheWindowsOnly) {
  relay_.start();
  windows_.insert(1);
  relay_.engineChanged(record("Gift"), kStart);
  relay_.publish(record("Preview"));
  EXPECT_EQ(sender_.overlays.back()["overlay"]["title"], "Preview");
  EXPECT_EQ(sender_.of("overlay").back()["message"]["overlay"]["title"], "Gift");
  // The windows are not sent the same message twice.
  EXPECT_EQ(sender_.of("overlay").size(), 1u);
  // The windows go to nothing and not back to "Preview", although that was published while the
  // engine's overlay was up.
  relay_.engineChanged(nullptr, 0);
  EXPECT_TRUE(sender_.of("overlay").back()["message"]["overlay"].is_null());
}

TEST_F(RelayTest, SoundsGoOnlyToKeyedPagesTheOneThatLastPlayedFirst) {
  // Sounds wait for their answer, as the outputs' do.
  auto ask = [&] {
    return relay_.requestOnPage("audio.play", Json::object(), 1000, [](const EffectOutcome&) {});
  };
  auto answer = [&](server::ClientId page, bool ok) {
    // Answers the newest effect sent to that page, so an ask must have reached the page first.
    const std::string id = sender_.of("effect", page).back()["id"];
    relay_.pageMessage(page, Json{{"type", "effectDone"}, {"id", id}, {"ok", ok}});
  };
  // A page without the key (a tab, a local process) is never asked, however new.
  relay_.pageConnected(9, false);
  EXPECT_FALSE(relay_.pageConnected());
  EXPECT_FALSE(ask());

  relay_.pageConnected(7, true);
  ASSERT_TRUE(ask());
  answer(7, true);
  // A newer keyed page does not take the sound from the one that plays it ...
  relay_.pageConnected(8, true);
  relay_.pageConnected(10, false);
  ASSERT_TRUE(ask());
  // Two, one for each ask so far. The second is left unanswered, which does not cost page 7 its
  // place.
  EXPECT_EQ(sender_.of("effect", 7).size(), 2u);
  EXPECT_TRUE(sender_.of("effect", 8).empty());
  // ... nor does an answer to an effect it was never sent.
  relay_.pageMessage(8, Json{{"type", "effectDone"}, {"id", "fx-999"}, {"ok", true}});
  ASSERT_TRUE(ask());
  EXPECT_EQ(sender_.of("effect", 7).size(), 3u);
  // Once it refuses, the newest keyed page is asked; once that plays, it is preferred.
  answer(7, false);
  ASSERT_TRUE(ask());
  EXPECT_EQ(sender_.of("effect", 8).size(), 1u);
  answer(8, true);
  // The preferred page closes, so the choice falls back to page 7 although it refused earlier.
  // That is its fourth request, after the three counted above.
  relay_.pageClosed(8);
  ASSERT_TRUE(ask());
  EXPECT_EQ(sender_.of("effect", 7).size(), 4u) << "the one keyed page left";
  relay_.pageClosed(7);
  EXPECT_FALSE(ask());
  EXPECT_TRUE(sender_.of("effect", 9).empty());
  EXPECT_TRUE(sender_.of("effect", 10).empty());
}

TEST_F(RelayTest, ThePageKeyIsMadeOnceAndKept) {
  const std::string key = OverlayRelay::pageKey(store_);
  // 48 hexadecimal digits stand for 24 bytes. A second call must read the stored key, while
  // another store gets a different one.
  EXPECT_EQ(key.size(), 48u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(OverlayRelay::pageKey(store_), key);
  store::MemoryStore other;
  EXPECT_NE(OverlayRelay::pageKey(other), key);
}

TEST(OverlayChannel, UnreadableStoredMessagesReadAsNothing) {
  store::MemoryStore store;
  runtime::ManualScheduler clock;
  OverlayChannel channel(store, clock);
  // Broken JSON, a number, an object whose fields have the wrong types, and null: each reads as
  // the default message, without an exception.
  for (std::string_view stored : {"{not json", "42", R"({"overlay":"text","at":"x"})", "null"}) {
    store.set(store::keys::kOverlay, stored);
    EXPECT_EQ(channel.read(), OverlayMessage{}) << stored;
  }
}

class EffectsTest : public ::testing::Test {
 protected:
  runtime::ManualScheduler scheduler_;
  testing::FakeSender sender_;
  EffectRegistry effects_{scheduler_, sender_};
  std::vector<EffectOutcome> outcomes_;
  // Collects every outcome in order, so the size of the list shows whether an effect ended twice.
  EffectRegistry::Callback record_ = [this](const EffectOutcome& o) { outcomes_.push_back(o); };
};

TEST_F(EffectsTest, AnswerTimeoutAndClosingEachEndAnEffectOnce) {
  std::string answered = effects_.request(1, "audio.play", Json{{"url", "u"}}, 1000, record_);
  std::string lost = effects_.request(1, "speech.speak", Json::object(), 1000, record_);
  // A timeout of 0 sets no time limit: this one is still waiting after the clock has moved 1000 ms
  // and ends only when its client closes.
  std::string closed = effects_.request(2, "speech.speak", Json::object(), 0, record_);
  // Three were requested, but this reads the messages of client 1; the third went to client 2.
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
  // Two and not three: the answered effect had the same 1000 ms limit, and its timeout must not
  // report it again.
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
    // A refused answer leaves the effect waiting, which the valid id below depends on.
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
