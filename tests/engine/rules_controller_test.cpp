/*
 * Follows a rule set through ActionRulesController, which loads or accepts it, normalises and
 * stores it, hands it to the engine with the local pause folded in, and pushes it to the web
 * dashboard through a publisher. The fake publisher answers nothing by itself: it keeps each
 * completion callback, so a test decides when a save ends and whether it failed. Fixture tests
 * call load() first and set a publisher only when they need pushes. Store, engine and log are real
 * objects, so results are read from them rather than from recorded calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/events.hpp"
#include "core/engine/rules_controller.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/store/keys.hpp"

namespace kavro::engine {
namespace {

// Records each save and leaves it in flight until the test calls its callback. saved[i] and
// pending[i] belong to the same request, so the two lists must grow together. A callback gets
// std::nullopt for success or an error text for failure.
class FakePublisher final : public RuleSetPublisher {
 public:
  [[nodiscard]] bool hasSession() const override { return session; }
  void saveActionRules(const ActionsConfig& config, Done done) override {
    saved.push_back(config);
    pending.push_back(std::move(done));
  }
  bool session = true;
  std::vector<Json> saved;
  std::vector<Done> pending;
};

Json followRule(const std::string& id) {
  // Enabled and bound to screen 1, the controller's default, so the rule fires for a follow
  // without further setup.
  return Json{{"id", id}, {"enabled", true}, {"trigger", "follow"}, {"screen", "screen-1"}};
}

class RulesControllerTest : public ::testing::Test {
 protected:
  // Dereferences the stored value without a check, so call it only once a rule set has been
  // written.
  Json storedConfig() const { return Json::parse(*store_.get(store::keys::kActionsConfig)); }

  store::MemoryStore store_;
  runtime::ManualScheduler scheduler_;
  records::LogStore logs_{store_, scheduler_, [] { return std::string("device-1"); }};
  ActionEngine engine_{scheduler_};
  // Built from the store, engine and log, so it must be declared after them; members are destroyed
  // in reverse order, and the controller goes first.
  ActionRulesController controller_{store_, engine_, logs_};
  std::shared_ptr<FakePublisher> publisher_ = std::make_shared<FakePublisher>();
};

TEST_F(RulesControllerTest, LoadsDefaultsAndHandsThemToTheEngine) {
  controller_.load();
  EXPECT_EQ(controller_.activeScreen(), 1);
  EXPECT_FALSE(controller_.paused());
  EXPECT_EQ(controller_.config()["screens"].size(), 5u);
  EXPECT_EQ(engine_.config()["screens"].size(), 5u);
  // 10 is the maxQueue of the first starter screen, which shows that the limit follows the active
  // screen's entry in the set.
  EXPECT_EQ(engine_.queueLimit(), 10);
  EXPECT_EQ(engine_.lastMessage(), "0 action rule(s) loaded.");
  EXPECT_EQ(store_.writeCount(), 0u) << "loading writes nothing";
}

TEST_F(RulesControllerTest, LoadsStoredScreenPauseAndRules) {
  store_.set(store::keys::kActiveScreen, "2");
  store_.set(store::keys::kLocalActionsPaused, "true");
  store_.set(store::keys::kActionsConfig, Json{{"rules", Json::array({followRule("a")})}}.dump());
  controller_.load();
  EXPECT_EQ(engine_.screen(), 2);
  EXPECT_TRUE(controller_.paused());
  EXPECT_FALSE(engine_.allEnabled());
  EXPECT_TRUE(controller_.config()["allEnabled"].get<bool>())
      << "the pause is folded in for the engine only";
  EXPECT_EQ(engine_.rules().size(), 1u);
}

TEST_F(RulesControllerTest, ApplyNormalisesStoresAndFoldsThePause) {
  controller_.load();
  controller_.applyActionsConfig(
      Json{{"rules", Json::array({followRule("a"), followRule("b")})}, {"custom", 1}});
  EXPECT_EQ(engine_.lastMessage(), "2 action rule(s) loaded.");
  EXPECT_EQ(storedConfig(), controller_.config());
  EXPECT_EQ(storedConfig()["custom"], 1);
  EXPECT_EQ(storedConfig()["rules"][0]["duration"], 5);
  EXPECT_TRUE(engine_.allEnabled());

  controller_.setPaused(true);
  EXPECT_EQ(store_.get(store::keys::kLocalActionsPaused), "true");
  EXPECT_FALSE(engine_.allEnabled());
  // While paused, the event starts no rule but still leaves a history entry, under "All actions"
  // in place of a rule name.
  EXPECT_EQ(engine_.enqueueEvent(Json{{"id", "e"}, {"source", "alert"}, {"kind", "follow"}}), 0u);
  EXPECT_EQ(engine_.snapshot().history.front().ruleName, "All actions");

  std::size_t writes = store_.writeCount();
  controller_.setPaused(true);  // unchanged: nothing written, nothing handed over
  EXPECT_EQ(store_.writeCount(), writes);
  controller_.setPaused(false);
  EXPECT_EQ(store_.get(store::keys::kLocalActionsPaused), "false");
  EXPECT_TRUE(engine_.allEnabled());

  // The service's master switch stays off whatever the local flag says.
  controller_.applyActionsConfig(Json{{"allEnabled", false}});
  EXPECT_FALSE(engine_.allEnabled());
  // Applying replaces the set and merges nothing: the payload had no rules or screens, so the
  // earlier two rules are gone.
  EXPECT_EQ(controller_.config()["rules"], Json::array());
  EXPECT_EQ(controller_.config()["screens"], Json::array());
}

TEST_F(RulesControllerTest, ActiveScreenIsStoredOnChange) {
  controller_.load();
  controller_.setActiveScreen("3");
  EXPECT_EQ(controller_.activeScreen(), 3);
  EXPECT_EQ(engine_.screen(), 3);
  EXPECT_EQ(store_.get(store::keys::kActiveScreen), "3");
  std::size_t writes = store_.writeCount();
  // 3.5 is cut to 3, the screen already active, so nothing is written. Text that is no number
  // selects screen 1.
  controller_.setActiveScreen(3.5);
  EXPECT_EQ(store_.writeCount(), writes);
  controller_.setActiveScreen("nope");
  EXPECT_EQ(controller_.activeScreen(), 1);
}

TEST_F(RulesControllerTest, RefusedWritesKeepTheRuleSetInForce) {
  controller_.load();
  // The store refuses from here on, but the engine and the controller's own state must still
  // change; only the saved copy is lost.
  store_.refuseWrites(true);
  EXPECT_NO_THROW(controller_.applyActionsConfig(Json{{"rules", Json::array({followRule("a")})}}));
  EXPECT_NO_THROW(controller_.setPaused(true));
  EXPECT_NO_THROW(controller_.setActiveScreen(2));
  EXPECT_EQ(engine_.rules().size(), 1u);
  EXPECT_TRUE(controller_.paused());
  EXPECT_EQ(engine_.screen(), 2);
}

TEST_F(RulesControllerTest, PushWithoutServiceSendsAndLogsNothing) {
  controller_.load();
  // First there is no publisher at all, then one without a session. Neither counts as a failed
  // sync, so no warning is logged.
  controller_.pushActionRules(Json::object());
  publisher_->session = false;
  controller_.setPublisher(publisher_);
  controller_.pushActionRules(Json::object());
  EXPECT_TRUE(publisher_->saved.empty());
  EXPECT_EQ(logs_.readLogs(), Json::array());
}

TEST_F(RulesControllerTest, PushLogsSuccessAndFailure) {
  controller_.load();
  controller_.setPublisher(publisher_);
  // "junk" is not an object and is dropped by normalising, so the log below counts 2 rules, not 3.
  Json rules = Json{{"rules", Json::array({followRule("a"), followRule("b"), "junk"})}};
  controller_.pushActionRules(rules);
  ASSERT_EQ(publisher_->saved.size(), 1u);
  EXPECT_EQ(publisher_->saved[0], normalizeActionsConfig(rules));
  // The first save must be answered before the second push, as a new save is not sent while one is
  // in flight.
  publisher_->pending[0](std::nullopt);
  controller_.pushActionRules(rules);
  publisher_->pending[1](std::string("HTTP 500"));

  Json logs = logs_.readLogs();
  // The log lists the newest entry first, so index 1 is the earlier success and index 0 the later
  // failure.
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[1]["level"], "info");
  EXPECT_EQ(logs[1]["area"], "action-engine");
  EXPECT_EQ(logs[1]["message"], "Action rules synced to the web dashboard.");
  EXPECT_EQ(logs[1]["meta"], (Json{{"rules", 2}}));
  EXPECT_EQ(logs[0]["level"], "warning");
  EXPECT_EQ(logs[0]["message"], "Action rules saved locally, but server sync failed.");
  EXPECT_EQ(logs[0]["meta"], (Json{{"error", "HTTP 500"}}));
}

TEST_F(RulesControllerTest, SavesGoOneAtATimeAndTheNewestSetArrivesLast) {
  controller_.load();
  controller_.setPublisher(publisher_);
  // The service keeps the set of the request it handles last; here the newest request in flight
  // is always handled first, so concurrent saves would leave the older set behind.
  Json service;
  auto answerNewestInFlight = [&] {
    auto& pending = publisher_->pending;
    // Runs until no callback is left. An answer may make the controller send its waiting save,
    // which adds a request that the next pass picks up.
    for (;;) {
      auto newest = std::find_if(pending.rbegin(), pending.rend(),
                                 [](const RuleSetPublisher::Done& done) { return bool(done); });
      if (newest == pending.rend()) return;
      // Turns the reverse iterator into a plain index: with three requests and the last one
      // newest, rend() - newest is 3, so the index is 2.
      service = publisher_->saved[static_cast<std::size_t>(pending.rend() - newest - 1)];
      // The callback is moved out and its slot cleared before the call. Calling it can append to
      // pending and reallocate the vector, which would leave the iterator dangling, and the
      // cleared slot marks the request as answered.
      RuleSetPublisher::Done done = std::move(*newest);
      *newest = nullptr;
      done(std::nullopt);
    }
  };
  controller_.putRule(followRule("a"));
  controller_.pushCurrentRules();
  controller_.putRule(followRule("b"));
  controller_.pushCurrentRules();
  controller_.putRule(followRule("c"));
  controller_.pushCurrentRules();
  EXPECT_EQ(publisher_->saved.size(), 1u) << "the later edits wait for the first answer";
  answerNewestInFlight();
  // Rules b and c were both added while the first save was in flight, so one further save carries
  // the set with all three.
  ASSERT_EQ(publisher_->saved.size(), 2u) << "the waiting edits collapse into one save";
  EXPECT_EQ(service, controller_.config());
  EXPECT_EQ(service["rules"].size(), 3u);

  // A failed save still lets the next one go.
  controller_.putRule(followRule("d"));
  controller_.pushCurrentRules();
  controller_.removeRule("a");
  controller_.pushCurrentRules();
  // Request 2 holds the set with rule d. Its failure must release the waiting push, which then
  // sends the current set, without rule a, as request 3.
  publisher_->pending[2](std::string("HTTP 500"));
  ASSERT_EQ(publisher_->saved.size(), 4u);
  publisher_->pending[3](std::nullopt);
  EXPECT_EQ(publisher_->saved[3], controller_.config());
}

TEST(RulesControllerLifetime, LateServiceReplyAfterTheControllerIsGone) {
  store::MemoryStore store;
  runtime::ManualScheduler scheduler;
  records::LogStore logs{store, scheduler, [] { return std::string("d"); }};
  ActionEngine engine{scheduler};
  auto publisher = std::make_shared<FakePublisher>();
  {
    ActionRulesController controller{store, engine, logs};
    controller.setPublisher(publisher);
    controller.pushActionRules(Json::object());
  }
  // The controller has left its scope while the save was in flight. The late callback must neither
  // touch it nor log, so the log stays empty.
  publisher->pending[0](std::nullopt);
  EXPECT_EQ(logs.readLogs(), Json::array());
}

TEST_F(RulesControllerTest, DemoRulesAreAppliedAndPushed) {
  controller_.load();
  controller_.setPublisher(publisher_);
  // Must be set before loadDemoRules(), which picks the assets while it builds the rules. Only
  // media is answered here.
  controller_.setAssetUrlLookup([](std::string_view type) -> std::optional<std::string> {
    return type == "media" ? std::optional<std::string>("C:/media/clip.mp4") : std::nullopt;
  });
  controller_.loadDemoRules();
  EXPECT_EQ(engine_.rules().size(), 5u);
  // 12 is the maxQueue of the demo set's first screen, so the limit has moved on from the starter
  // value of 10.
  EXPECT_EQ(engine_.queueLimit(), 12);
  EXPECT_EQ(controller_.config()["rules"][2]["mediaName"], "C:/media/clip.mp4");
  EXPECT_EQ(storedConfig(), controller_.config());
  ASSERT_EQ(publisher_->saved.size(), 1u);
  EXPECT_EQ(publisher_->saved[0], controller_.config());

  // The five demo rules against the demo events.
  EXPECT_EQ(engine_.enqueueEvent(demoEvent("gift")), 1u);
  // enqueueEvent() returns how many rules the event started. A result of 1 shows that the demo
  // rules don't overlap on these events, and the join at the end has no rule.
  EXPECT_EQ(engine_.enqueueEvent(demoEvent("comment")), 1u);
  EXPECT_EQ(engine_.enqueueEvent(demoEvent("topFan")), 1u);
  EXPECT_EQ(engine_.enqueueEvent(demoEvent("country")), 1u);  // 1 coin: below the audio rule's 10
  EXPECT_EQ(engine_.enqueueEvent(demoEvent("join")), 0u);
}

}  // namespace
}  // namespace kavro::engine
