/*
 * Tests the action engine on a scheduler whose clock moves only when a test advances it, so delays
 * can be checked to the millisecond. Events enter through enqueueEvent and single rules through
 * enqueueRule; the run loop then takes jobs in scheduler tasks, so nothing becomes active before
 * an advance. Results are read from the counters, the newest-first history and the snapshots sent
 * to listeners. The first tests give the engine no executor and a job just lasts its duration;
 * later ones plug in an executor and end the jobs by hand.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/common/time.hpp"
#include "core/engine/action_engine.hpp"
#include "core/runtime/manual_scheduler.hpp"

namespace kavro::engine {
namespace {

// Ids and times in the expectations are built from this start, 1735689600000 ms, which is
// 2025-01-01T00:00:00.000Z.
constexpr common::EpochMs kStart = runtime::ManualScheduler::kDefaultStart;

// Keeps every context so a test decides when and how each job ends.
class ManualExecutor final : public JobExecutor {
 public:
  // The context is stored before the hook runs, so it is kept even when the hook throws. Returning
  // from here does not end the job; it stays active until finish is called on its context.
  void execute(std::shared_ptr<JobContext> context) override {
    started.push_back(context);
    if (onStart) onStart(context);
  }
  std::vector<std::shared_ptr<JobContext>> started;
  std::function<void(const std::shared_ptr<JobContext>&)> onStart;
};

// The name is the first letter of the id in upper case, so "a" gives "A" and the sentence "Running
// A."; an empty id gives an empty name. The given fields are merged last and replace the defaults.
// With no duration among them, a job runs for the default 5 seconds.
Json rule(const std::string& id, const Json& fields = Json::object()) {
  Json r = Json{{"id", id},
                {"name", id.empty() ? "" : std::string(1, static_cast<char>(std::toupper(id[0])))},
                {"enabled", true},
                {"trigger", "follow"},
                {"outputs", Json::array({"message"})}};
  r.update(fields);
  return r;
}

// Built by appending: GCC 12 at -O3 warns falsely about `"e" + std::to_string(i)` in loops.
std::string numbered(std::string_view prefix, int i) {
  std::string id(prefix);
  id += std::to_string(i);
  return id;
}

// The two names differ only in case, so an expected "U" proves that the display name was used and
// not the user name.
Json follow(const std::string& id = "e1") {
  return Json{
      {"id", id}, {"source", "alert"}, {"kind", "follow"}, {"username", "u"}, {"displayName", "U"}};
}

// Describes one screen, screen-1, which is the screen the engine starts on. Passing false for
// allEnabled pauses the actions.
Json config(double maxQueue, const Json& rules, bool allEnabled = true) {
  return Json{
      {"allEnabled", allEnabled},
      {"screens", Json::array({Json{{"id", "screen-1"}, {"number", 1}, {"maxQueue", maxQueue}}})},
      {"rules", rules}};
}

// Gives each test a fresh engine at the start time and records the snapshots it emits.
class EngineTest : public ::testing::Test {
 protected:
  // Subscribing calls the listener at once, so snapshots_ already holds one entry when a test
  // begins. This is done in the constructor body, when snapshots_ has been built.
  EngineTest() {
    unsubscribe_ = engine_.subscribe([this](const EngineSnapshot& s) { snapshots_.push_back(s); });
  }

  // The order is that of the history, newest first, so expected lists read backwards in time.
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& entry : engine_.snapshot().history) out.push_back(entry.status);
    return out;
  }
  // Needs at least one history entry. Call it again after each change, since a new entry goes to
  // the front.
  const ActionHistoryEntry& latest() const { return engine_.snapshot().history.front(); }

  // Declared before the engine, which takes it by reference; members are destroyed in reverse, so
  // the scheduler also outlives the engine.
  runtime::ManualScheduler scheduler_;
  ActionEngine engine_{scheduler_};
  std::vector<EngineSnapshot> snapshots_;
  ActionEngine::Remover unsubscribe_;
};

TEST_F(EngineTest, StartsIdleAndCallsANewListenerAtOnce) {
  ASSERT_EQ(snapshots_.size(), 1u);
  EXPECT_EQ(snapshots_[0].lastMessage, "Action engine is idle.");
  EXPECT_TRUE(snapshots_[0].queue.empty());
  EXPECT_TRUE(snapshots_[0].history.empty());
  EXPECT_EQ(snapshots_[0].active, nullptr);
  EXPECT_EQ(engine_.queueLimit(), 25);
  Json json = snapshots_[0].toJson();
  EXPECT_EQ(json, Json::parse(R"({"queue":[],"active":null,"completed":0,"dropped":0,"failed":0,
      "lastMessage":"Action engine is idle.","overlay":null,"history":[]})"));
}

TEST_F(EngineTest, QueueLimitTwoAndThreeMatchingRules) {
  engine_.setConfig(config(2, Json::array({rule("a"), rule("b"), rule("c")})));
  EXPECT_EQ(engine_.lastMessage(), "3 action rule(s) loaded.");
  // The return value counts the jobs that were queued, not the rules that matched. With limit 2, a
  // and b fit and c is dropped, which puts c's "dropped" entry at the front of the history.
  EXPECT_EQ(engine_.enqueueEvent(follow()), 2u);
  EXPECT_EQ(engine_.dropped(), 1u);
  EXPECT_EQ(engine_.waitingCount(), 2u);
  EXPECT_EQ(engine_.lastMessage(), "2 action(s) queued.");
  EXPECT_EQ(statuses(), (std::vector<std::string>{"dropped", "queued", "queued"}));
  auto history = engine_.snapshot().history;
  EXPECT_EQ(history[0].ruleName, "C");
  EXPECT_EQ(history[0].message, "Queue limit reached. Action was dropped to protect the PC.");
  EXPECT_EQ(history[1].ruleName, "B");
  EXPECT_EQ(history[2].message, "Queued for local execution.");
  EXPECT_EQ(snapshots_.back().lastMessage, "2 action(s) queued.");

  // The run loop starts in its own task and takes the oldest job.
  scheduler_.advance(0);
  ASSERT_NE(engine_.active(), nullptr);
  EXPECT_EQ(engine_.active()->rule->id, "a");
  EXPECT_EQ(latest().status, "running");
  EXPECT_EQ(latest().message, "Running A.");
  EXPECT_EQ(engine_.lastMessage(), "Running A.");
}

TEST_F(EngineTest, QueueLimitOneWithAJobRunning) {
  engine_.setConfig(config(1, Json::array({rule("a")})));
  EXPECT_EQ(engine_.enqueueEvent(follow("e1")), 1u);
  scheduler_.advance(0);
  ASSERT_NE(engine_.active(), nullptr);
  // The running job takes up the only place: 0 waiting plus 1 active already equals the limit of
  // 1, so the event is refused although nothing waits.
  EXPECT_EQ(engine_.enqueueEvent(follow("e2")), 0u);
  EXPECT_EQ(engine_.lastMessage(), "Queue is full. Action was dropped to protect the PC.");
  EXPECT_EQ(engine_.dropped(), 1u);
  EXPECT_EQ(latest().status, "dropped");
  // The id is the status, then the job's own id "a-e2-<created>", then the time of the entry. Both
  // times equal the start because the clock has only been advanced by 0.
  EXPECT_EQ(latest().id, std::string("dropped-a-e2-") + std::to_string(kStart) + std::string("-") +
                             std::to_string(kStart));
}

TEST_F(EngineTest, QueueLimitOfTheActiveScreen) {
  struct Case {
    Json screens;
    double expected;
  };
  // Zero, a missing value, unreadable text and infinity all give the default of 25, and so does a
  // list without the active screen. A numeric string counts as its number, while a negative number
  // is raised to 1. With two entries for screen-1 the first one decides, so the result is 4 and
  // not 9.
  const std::vector<Case> cases = {
      {Json::parse(R"([{"id":"screen-1","maxQueue":0}])"), 25},
      {Json::parse(R"([{"id":"screen-1"}])"), 25},
      {Json::parse(R"([{"id":"screen-2","maxQueue":3}])"), 25},
      {Json::parse(R"([{"id":"screen-1","maxQueue":"7"}])"), 7},
      {Json::parse(R"([{"id":"screen-1","maxQueue":-3}])"), 1},
      {Json::parse(R"([{"id":"screen-1","maxQueue":"abc"}])"), 25},
      {Json::parse(R"([{"id":"screen-1","maxQueue":"Infinity"}])"), 25},
      {Json::parse(
           R"([{"id":1,"maxQueue":4},{"id":"screen-1","maxQueue":4},{"id":"screen-1","maxQueue":9}])"),
       4},
      {Json("not a list"), 25},
  };
  for (const auto& c : cases) {
    engine_.setConfig(Json{{"screens", c.screens}});
    EXPECT_EQ(engine_.queueLimit(), c.expected) << c.screens;
  }
}

TEST_F(EngineTest, DelayedSecondJobStartsRightAfterTheFirst) {
  // Job a runs from 0 to 5000 ms. Job b may start from 3000 ms on, so its delay has already passed
  // when a ends and adds no further wait.
  engine_.setConfig(config(10, Json::array({rule("a", {{"duration", 5}}),
                                            rule("b", {{"infoDelay", 3}, {"duration", 1}})})));
  ASSERT_EQ(engine_.enqueueEvent(follow()), 2u);
  EXPECT_EQ(engine_.snapshot().queue[1].availableAt, kStart + 3000);
  scheduler_.advance(0);
  EXPECT_EQ(engine_.active()->rule->id, "a");
  // One millisecond short of a's end; the next advance of 1 both finishes a and starts b.
  scheduler_.advance(4999);
  EXPECT_EQ(engine_.active()->rule->id, "a");
  scheduler_.advance(1);
  ASSERT_NE(engine_.active(), nullptr);
  EXPECT_EQ(engine_.active()->rule->id, "b");
  EXPECT_EQ(latest().at, common::formatIsoUtc(kStart + 5000));
  EXPECT_EQ(engine_.completed(), 1u);
  scheduler_.advance(1000);
  EXPECT_EQ(engine_.completed(), 2u);
  EXPECT_FALSE(engine_.running());
  // A timer left over here would mean that the loop still waits for something after its last job.
  EXPECT_EQ(scheduler_.pendingTimers(), 0u);
}

// Jobs run strictly in the order they were queued. Job b is ready at once but waits behind a,
// which may not start before 10000 ms.
TEST_F(EngineTest, DelayedFirstJobHoldsTheQueue) {
  engine_.setConfig(config(10, Json::array({rule("a", {{"infoDelay", 10}, {"duration", 1}}),
                                            rule("b", {{"duration", 1}})})));
  ASSERT_EQ(engine_.enqueueEvent(follow()), 2u);
  scheduler_.advance(9999);
  EXPECT_EQ(engine_.active(), nullptr);
  EXPECT_EQ(engine_.waitingCount(), 2u);
  // The loop counts as running while it waits for a start time, even with no active job.
  EXPECT_TRUE(engine_.running());
  scheduler_.advance(1);
  ASSERT_NE(engine_.active(), nullptr);
  EXPECT_EQ(engine_.active()->rule->id, "a");
  scheduler_.advance(1000);
  EXPECT_EQ(engine_.active()->rule->id, "b");
}

TEST_F(EngineTest, ClearingTheQueueWhileWaitingEndsTheLoop) {
  engine_.setConfig(config(10, Json::array({rule("a", {{"infoDelay", 10}})})));
  engine_.enqueueEvent(follow("e1"));
  scheduler_.advance(100);
  // At this point the loop is waiting for 10000 ms. Clearing must end that wait at once, and
  // cleared jobs do not count as dropped.
  engine_.clearQueue();
  EXPECT_FALSE(engine_.running());
  EXPECT_EQ(engine_.lastMessage(), "Queue cleared.");
  EXPECT_EQ(engine_.dropped(), 0u);
  // A job queued later obeys its own start time, not the one of the job that is gone.
  engine_.setConfig(config(10, Json::array({rule("b")})));
  engine_.enqueueEvent(follow("e2"));
  // If the old wait were still in force, b would stay queued until 10000 ms; an advance of 0 is
  // enough to show that it is not.
  scheduler_.advance(0);
  ASSERT_NE(engine_.active(), nullptr);
  EXPECT_EQ(engine_.active()->rule->id, "b");
}

TEST_F(EngineTest, ScreenSwitchWhileAJobRuns) {
  engine_.setConfig(config(10, Json::array({rule("a", {{"duration", 2}}), rule("b"), rule("c")})));
  engine_.enqueueEvent(follow());
  scheduler_.advance(0);
  ASSERT_EQ(engine_.waitingCount(), 2u);
  std::size_t before = snapshots_.size();
  // The screen number may come as text. Switching empties the queue but leaves the running job
  // alone, and it emits two snapshots: one for the clearing and one for the new screen.
  engine_.setScreen("2");
  EXPECT_EQ(engine_.screen(), 2);
  EXPECT_EQ(engine_.waitingCount(), 0u);
  EXPECT_EQ(engine_.dropped(), 0u);
  EXPECT_EQ(engine_.lastMessage(), "Screen 2 selected. Queue cleared.");
  ASSERT_EQ(snapshots_.size(), before + 2);
  EXPECT_EQ(snapshots_[before].lastMessage, "Queue cleared.");
  EXPECT_EQ(snapshots_[before + 1].lastMessage, "Screen 2 selected. Queue cleared.");
  ASSERT_NE(engine_.active(), nullptr);
  // Job a reaches its 2 seconds and completes in spite of the switch. With b and c gone, the loop
  // then ends.
  scheduler_.advance(2000);
  EXPECT_EQ(engine_.completed(), 1u);
  EXPECT_EQ(engine_.active(), nullptr);
  EXPECT_FALSE(engine_.running());

  // The same screen again does nothing; bad values read as screen 1.
  before = snapshots_.size();
  // The fraction is cut off, so 2.9 reads as 2, the current screen, and no snapshot is emitted.
  engine_.setScreen(2.9);
  EXPECT_EQ(snapshots_.size(), before);
  engine_.setScreen("abc");
  EXPECT_EQ(engine_.screen(), 1);
  engine_.setScreen(Json());
  EXPECT_EQ(engine_.screen(), 1);
}

TEST_F(EngineTest, PausedRefusesEventsAndTests) {
  engine_.setConfig(config(10, Json::array({rule("a")}), false));
  // A paused engine writes one entry for the whole event, under the name "All actions" and with no
  // outputs, instead of one entry for each matching rule. It does not count as dropped.
  EXPECT_EQ(engine_.enqueueEvent(follow("e9")), 0u);
  EXPECT_EQ(engine_.lastMessage(), "Actions are disabled in the dashboard.");
  const ActionHistoryEntry& blocked = latest();
  EXPECT_EQ(blocked.status, "blocked");
  EXPECT_EQ(blocked.ruleName, "All actions");
  EXPECT_EQ(blocked.eventKind, "follow");
  EXPECT_EQ(blocked.username, "U");
  EXPECT_TRUE(blocked.outputs->empty());
  EXPECT_EQ(blocked.message, "Dashboard actions are disabled.");
  EXPECT_EQ(blocked.id, std::string("blocked-e9-") + std::to_string(kStart));
  EXPECT_EQ(engine_.dropped(), 0u);

  // A single rule is refused under its own name and with its own outputs, and its wording differs
  // from that for an event.
  EXPECT_FALSE(engine_.enqueueRule(rule("b"), follow()));
  EXPECT_EQ(engine_.lastMessage(), "Actions are paused or disabled.");
  EXPECT_EQ(latest().status, "blocked");
  EXPECT_EQ(latest().ruleName, "B");
  EXPECT_EQ(latest().message, "Actions are paused or disabled.");
  EXPECT_EQ(*latest().outputs, std::vector<std::string>{"message"});
  EXPECT_EQ(engine_.waitingCount(), 0u);
}

TEST_F(EngineTest, PausingKeepsQueuedJobsRunning) {
  engine_.setConfig(
      config(10, Json::array({rule("a", {{"duration", 1}}), rule("b", {{"duration", 1}})})));
  engine_.enqueueEvent(follow());
  // The new config both pauses the engine and removes rule b, yet the two jobs already queued stay
  // and complete. Pausing stops new jobs only.
  engine_.setConfig(config(10, Json::array({rule("a")}), false));
  EXPECT_EQ(engine_.waitingCount(), 2u);
  scheduler_.advance(5000);
  EXPECT_EQ(engine_.completed(), 2u);
}

TEST_F(EngineTest, HistoryKeepsTheNewest80) {
  // The rule list is empty and the events are still logged as blocked, so the pause is checked
  // before any matching.
  engine_.setConfig(config(10, Json::array(), false));
  for (int i = 0; i < 100; ++i) engine_.enqueueEvent(follow(numbered("e", i)));
  auto history = engine_.snapshot().history;
  ASSERT_EQ(history.size(), 80u);
  EXPECT_EQ(history[0].id, std::string("blocked-e99-") + std::to_string(kStart));
  // Of the events e0 to e99 the newest 80 remain: e99 comes first and e20 last, while e0 to e19
  // have been pushed out.
  EXPECT_EQ(history[79].id, std::string("blocked-e20-") + std::to_string(kStart));
  EXPECT_EQ(engine_.snapshot().toJson()["history"].size(), 80u);
}

TEST_F(EngineTest, DecisionsAndTheirSentences) {
  engine_.setConfig(config(5, Json::array({rule("a", {{"messageText", "Hi {user}"}})})));
  // An event that matches no rule changes the last message but leaves no history entry.
  EXPECT_EQ(engine_.enqueueEvent(Json{{"id", "x"}, {"source", "alert"}, {"kind", "like"}}), 0u);
  EXPECT_EQ(engine_.lastMessage(), "No action matched this event.");
  EXPECT_TRUE(engine_.snapshot().history.empty());

  engine_.enqueueEvent(follow("e1"));
  const ActionJob& job = engine_.snapshot().queue.front();
  EXPECT_EQ(job.id, std::string("a-e1-") + std::to_string(kStart));
  EXPECT_EQ(job.message, "Hi U");
  EXPECT_EQ(job.availableAt, kStart);
  const ActionHistoryEntry& queued = latest();
  EXPECT_EQ(queued.id, std::string("queued-a-e1-") + std::to_string(kStart) + std::string("-") +
                           std::to_string(kStart));
  EXPECT_EQ(queued.at, "2025-01-01T00:00:00.000Z");
  EXPECT_EQ(queued.eventKind, "follow");
  EXPECT_EQ(queued.username, "U");
  EXPECT_EQ(queued.toJson()["outputs"], Json::array({"message"}));

  // The rule has no duration, so the default of 5000 ms applies and the job completes exactly at
  // the end of this advance.
  scheduler_.advance(5000);
  EXPECT_EQ(engine_.lastMessage(), "Action completed locally.");
  EXPECT_EQ(latest().status, "completed");
  EXPECT_EQ(latest().message, "Action completed locally.");

  // Testing a rule directly skips the checks an event goes through: this one is disabled, names
  // another screen and has an unknown trigger, yet it is queued.
  EXPECT_TRUE(engine_.enqueueRule(
      rule("t", {{"enabled", false}, {"screen", "screen-9"}, {"trigger", "bogus"}}), follow("e2")));
  EXPECT_EQ(engine_.lastMessage(), "Test action queued.");
  EXPECT_EQ(latest().message, "Test action queued.");
  engine_.clearQueue();
  EXPECT_EQ(engine_.lastMessage(), "Queue cleared.");
  EXPECT_EQ(engine_.waitingCount(), 0u);
}

TEST_F(EngineTest, EventKindAndUserFallBack) {
  // An empty id gives the rule an empty name as well, which leaves the history without a rule name
  // and turns the start sentence into "Running action."
  engine_.setConfig(
      config(5, Json::array({rule("", {{"trigger", "specificJoin"}, {"joinUsername", "sam"}})})));
  engine_.enqueueEvent(Json{{"id", "j"}, {"source", "join"}, {"username", "sam"}});
  EXPECT_EQ(latest().eventKind, "join");  // no kind: the source
  EXPECT_EQ(latest().username, "sam");    // no display name: the user name
  EXPECT_EQ(latest().ruleName, "");       // neither name nor id
  scheduler_.advance(0);
  EXPECT_EQ(latest().message, "Running action.");
}

TEST_F(EngineTest, RuleTestOnAFullQueue) {
  // No rules are loaded; enqueueRule works on the rule it is given and takes only the limit from
  // the config.
  engine_.setConfig(config(1, Json::array()));
  EXPECT_TRUE(engine_.enqueueRule(rule("a"), follow()));
  // Here a is still waiting and fills the single place. The last check repeats this with a
  // running.
  EXPECT_FALSE(engine_.enqueueRule(rule("b"), follow()));
  EXPECT_EQ(engine_.dropped(), 1u);
  EXPECT_EQ(engine_.lastMessage(), "Queue is full. Action was dropped to protect the PC.");
  EXPECT_EQ(latest().status, "dropped");
  EXPECT_EQ(latest().ruleName, "B");
  EXPECT_EQ(latest().message, "Queue limit reached. Action was dropped to protect the PC.");
  scheduler_.advance(0);  // the running job still counts against the limit
  EXPECT_FALSE(engine_.enqueueRule(rule("c"), follow()));
}

TEST_F(EngineTest, QueuedJobsKeepTheirRuleCopy) {
  // The delay of 60 seconds keeps the job in the queue while the config is replaced.
  engine_.setConfig(
      config(5, Json::array({rule("a", {{"messageText", "old"}, {"infoDelay", 60}})})));
  engine_.enqueueEvent(follow());
  engine_.setConfig(config(5, Json::array({rule("a", {{"messageText", "new"}})})));
  const ActionJob& job = engine_.snapshot().queue.front();
  // The text is fixed when the job is made, and the job holds on to the rule it was made from, so
  // the new config changes neither.
  EXPECT_EQ(job.message, "old");
  EXPECT_EQ(job.rule->json["messageText"], "old");
  EXPECT_EQ(engine_.waitingCount(), 1u);
}

TEST_F(EngineTest, CreateJobFallbacksAndDelays) {
  struct Case {
    Json rule;
    std::string message;
    common::EpochMs delay;
  };
  // The message is the rule's text if it is not empty, else its name, else "Action". Delays are in
  // seconds, so "2.5" gives 2500 ms. Negative or unreadable ones give 0, and huge ones are capped
  // at kMaxTimerMs.
  const std::vector<Case> cases = {
      {Json{{"name", "N"}, {"messageText", ""}}, "N", 0},
      {Json{{"messageText", "{gift}!"}}, "Rose!", 0},
      {Json::object(), "Action", 0},
      {Json{{"infoDelay", "2.5"}}, "Action", 2500},
      {Json{{"infoDelay", -3}}, "Action", 0},
      {Json{{"infoDelay", "abc"}}, "Action", 0},
      {Json{{"infoDelay", 1e300}}, "Action", kMaxTimerMs},
  };
  for (const auto& c : cases) {
    ActionJobPtr job = engine_.createJob(c.rule, Json{{"id", "e"}, {"giftName", "Rose"}});
    EXPECT_EQ(job->message, c.message) << c.rule;
    EXPECT_EQ(job->availableAt, kStart + c.delay) << c.rule;
  }
  // An event without an id leaves its place in the job id empty, hence the two dashes in a row.
  EXPECT_EQ(engine_.createJob(Json{{"id", "r"}}, Json())->id,
            std::string("r--") + std::to_string(kStart));
}

// Seconds become milliseconds with a floor of 800: 0.5 would give 500 and is raised, and so is -1.
// A missing duration means 5000, but unreadable text gives 0, below the floor. Very large values
// are capped.
TEST(LeastRunningTime, FromTheDuration) {
  EXPECT_EQ(leastRunningMs(Json{{"duration", 3}}), 3000);
  EXPECT_EQ(leastRunningMs(Json{{"duration", 0.5}}), 800);
  EXPECT_EQ(leastRunningMs(Json::object()), 5000);
  EXPECT_EQ(leastRunningMs(Json{{"duration", "abc"}}), 0);
  EXPECT_EQ(leastRunningMs(Json{{"duration", -1}}), 800);
  EXPECT_EQ(leastRunningMs(Json{{"duration", 1e12}}), kMaxTimerMs);
}

TEST_F(EngineTest, SnapshotsAreImmutableAndDeliveredInOrder) {
  // The delay of 100 seconds keeps the first job waiting, so with limit 3 two of the next 500
  // events fit and the other 498 are dropped.
  engine_.setConfig(config(3, Json::array({rule("a", {{"infoDelay", 100}})})));
  engine_.enqueueEvent(follow("first"));
  // This copy must still show one job and one entry after the engine has handled hundreds of
  // events and cleared its queue.
  EngineSnapshot kept = engine_.snapshot();
  for (int i = 0; i < 500; ++i) engine_.enqueueEvent(follow(numbered("e", i)));
  engine_.clearQueue();
  ASSERT_EQ(kept.queue.size(), 1u);
  EXPECT_EQ(kept.queue[0].id, std::string("a-first-") + std::to_string(kStart));
  ASSERT_EQ(kept.history.size(), 1u);
  EXPECT_EQ(kept.history[0].status, "queued");
  EXPECT_EQ(engine_.snapshot().history.size(), 80u);

  // A listener that changes the engine from inside emit: every listener still sees every
  // snapshot, in the order they were emitted.
  std::vector<std::string> first;
  std::vector<std::string> second;
  bool cleared = false;
  // The listener clears the queue while the "queued" snapshot is still being handed out. The
  // snapshot from that inner call has to wait until the second listener has seen the outer one;
  // otherwise that listener would get the two in reverse. The flag limits this to one clearing.
  auto r1 = engine_.subscribe([&](const EngineSnapshot& s) {
    first.push_back(s.lastMessage);
    if (!cleared && s.lastMessage == "1 action(s) queued.") {
      cleared = true;
      engine_.clearQueue();
    }
  });
  auto r2 = engine_.subscribe([&](const EngineSnapshot& s) { second.push_back(s.lastMessage); });
  engine_.enqueueEvent(follow("z"));
  // The first entry comes from the call made on subscribing, the other two from the event and the
  // clearing inside the listener.
  EXPECT_EQ(first,
            (std::vector<std::string>{"Queue cleared.", "1 action(s) queued.", "Queue cleared."}));
  EXPECT_EQ(second,
            (std::vector<std::string>{"Queue cleared.", "1 action(s) queued.", "Queue cleared."}));
  r1();
  r1();  // twice is harmless
  // The queue is already empty, but clearing it still emits. Only the second listener hears it,
  // which shows that the first was removed.
  engine_.clearQueue();
  EXPECT_EQ(first.size(), 3u);
  EXPECT_EQ(second.size(), 4u);
  r2();
}

TEST_F(EngineTest, FailingListenerIsReportedAndTheEngineGoesOn) {
  std::vector<std::string> reported;
  // Exceptions thrown by listeners end up in this handler instead of reaching the caller of
  // enqueueEvent.
  scheduler_.setFailureHandler(
      [&](std::exception_ptr e) { reported.push_back(runtime::describeFailure(e)); });
  // Throws only for the snapshot sent between queueing and starting, so one failure is expected.
  // The call made on subscribing passes, since the engine is still idle then.
  auto remove = engine_.subscribe([](const EngineSnapshot& s) {
    if (s.lastMessage == "1 action(s) queued." && !s.active)
      throw std::runtime_error("listener broke");
  });
  engine_.setConfig(config(5, Json::array({rule("a", {{"duration", 1}})})));
  EXPECT_EQ(engine_.enqueueEvent(follow()), 1u);
  // Covers the whole job: it starts at once and ends after its duration of 1 second.
  scheduler_.advance(1000);
  EXPECT_EQ(engine_.completed(), 1u);
  EXPECT_EQ(reported, std::vector<std::string>{"listener broke"});
  remove();
}

// The same fixture with a ManualExecutor plugged in, so a job ends when the test calls finish and
// not when its duration is over.
class ExecutorTest : public EngineTest {
 protected:
  // The executor is created by its own initializer below, which runs before this body, so the
  // engine is given a real object.
  ExecutorTest() { engine_.setExecutor(executor_); }
  std::shared_ptr<ManualExecutor> executor_ = std::make_shared<ManualExecutor>();
};

TEST_F(ExecutorTest, OutputsSeeTheEngineAndDriveTheOverlay) {
  TtsSettings tts;
  tts.rate = 1.5;
  engine_.setTtsSettings(tts);
  engine_.setControlTarget(ControlTarget{"https://svc.example", "tok"});
  // The hook runs inside execute, while the job is starting, so it sees the settings and the
  // target that were set on the engine beforehand.
  executor_->onStart = [](const std::shared_ptr<JobContext>& context) {
    EXPECT_EQ(context->ttsSettings().rate, 1.5);
    ASSERT_TRUE(context->controlTarget().has_value());
    EXPECT_EQ(context->controlTarget()->token, "tok");
    context->setOverlay(OverlayRecord{context->job().id, "message", "U", context->job().message,
                                      std::nullopt, "top"});
    // Sends out a snapshot while the job runs, which is how listeners come to see the overlay.
    context->emit();
  };
  engine_.setConfig(config(5, Json::array({rule("a", {{"messageText", "Thanks {user}"}})})));
  engine_.enqueueEvent(follow());
  scheduler_.advance(0);
  ASSERT_EQ(executor_->started.size(), 1u);
  // This refers into snapshots_ and is valid only until the next emit, which may move the
  // elements. The last use comes before the job is finished.
  const EngineSnapshot& during = snapshots_.back();
  ASSERT_NE(during.overlay, nullptr);
  EXPECT_EQ(during.overlay->message, "Thanks U");
  EXPECT_EQ(during.lastMessage, "Running A.");
  // The overlay's empty optional field is left out of the JSON rather than written as null.
  EXPECT_EQ(
      during.toJson()["overlay"],
      Json::parse(
          R"({"id":"a-e1-1735689600000","type":"message","title":"U","message":"Thanks U","position":"top"})"));

  auto context = executor_->started[0];
  // Only the first result counts. It is posted as a task and not applied at once, so the overlay
  // stays up until runPosted, and ending the job takes it down.
  context->finish(JobResult{true, "Action completed locally."});
  context->finish(JobResult{false, "second call"});  // ignored
  EXPECT_NE(engine_.overlay(), nullptr) << "the result arrives in a task of its own";
  scheduler_.runPosted();
  EXPECT_EQ(engine_.overlay(), nullptr);
  EXPECT_EQ(engine_.completed(), 1u);
  EXPECT_EQ(engine_.failed(), 0u);

  // A late output cannot put its overlay back.
  context->setOverlay(OverlayRecord{"late", "message", "", "", std::nullopt, "center"});
  context->setLastMessage("late");
  EXPECT_EQ(engine_.overlay(), nullptr);
  EXPECT_EQ(engine_.lastMessage(), "Action completed locally.");
}

TEST_F(ExecutorTest, FailuresReachListenersAndCounters) {
  std::vector<ActionHistoryEntry> failures;
  auto remove =
      engine_.onError([&](const ActionHistoryEntry& entry) { failures.push_back(entry); });
  engine_.setConfig(
      config(5, Json::array({rule("a", {{"outputs", Json::array({"control", "message"})}})})));

  engine_.enqueueEvent(follow("e1"));
  scheduler_.advance(0);
  // The reason given here is put after "Action failed locally: ", and the same sentence goes into
  // the history entry.
  executor_->started.back()->finish(
      JobResult{false, "Control action failed (addLikes): Not allowed"});
  scheduler_.runPosted();
  EXPECT_EQ(engine_.lastMessage(),
            "Action failed locally: Control action failed (addLikes): Not allowed");
  EXPECT_EQ(latest().status, "failed");
  EXPECT_EQ(latest().message, engine_.lastMessage());

  engine_.enqueueEvent(follow("e2"));
  scheduler_.advance(0);
  // With an empty reason the colon is dropped as well, leaving "Action failed locally."
  executor_->started.back()->finish(JobResult{false, ""});
  scheduler_.runPosted();
  EXPECT_EQ(engine_.lastMessage(), "Action failed locally.");
  EXPECT_EQ(engine_.failed(), 2u);

  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].ruleName, "A");
  EXPECT_EQ(failures[0].eventKind, "follow");
  EXPECT_EQ(failures[0].username, "U");
  EXPECT_EQ(*failures[0].outputs, (std::vector<std::string>{"control", "message"}));
  // After the removal a third job fails, but the list stays at two entries.
  remove();
  engine_.enqueueEvent(follow("e3"));
  scheduler_.advance(0);
  executor_->started.back()->finish(JobResult{false, "x"});
  scheduler_.runPosted();
  EXPECT_EQ(failures.size(), 2u);
}

TEST_F(ExecutorTest, ThrowingExecutorFailsTheJob) {
  // A throw from execute counts as the job's failure, with the exception's text as the reason.
  // Both jobs fail within one advance of 0, so a failed start does not wait for the duration and
  // does not stop the loop.
  executor_->onStart = [](const std::shared_ptr<JobContext>&) {
    throw std::runtime_error("bridge gone");
  };
  engine_.setConfig(config(5, Json::array({rule("a"), rule("b")})));
  engine_.enqueueEvent(follow());
  scheduler_.advance(0);
  EXPECT_EQ(engine_.failed(), 2u) << "the queue goes on with the next job";
  EXPECT_EQ(engine_.lastMessage(), "Action failed locally: bridge gone");
  EXPECT_FALSE(engine_.running());
}

TEST(ExecutorLifetime, EngineGoneBeforeTheOutputsEnd) {
  runtime::ManualScheduler scheduler;
  auto executor = std::make_shared<ManualExecutor>();
  // Held by pointer so that the engine can be destroyed before the scheduler, the executor and the
  // remover.
  auto engine = std::make_unique<ActionEngine>(scheduler, 1, executor);
  auto remove = engine->subscribe([](const EngineSnapshot&) {});
  engine->setConfig(config(5, Json::array({rule("a")})));
  engine->enqueueEvent(follow());
  scheduler.advance(0);
  ASSERT_EQ(executor->started.size(), 1u);
  // The executor still holds the job's context. Each call on it from here on must cope with the
  // engine being gone, including a result that is posted afterwards.
  engine.reset();
  executor->started[0]->setOverlay(OverlayRecord{});
  executor->started[0]->finish(JobResult{});
  EXPECT_NO_THROW(scheduler.runPosted());
  remove();  // the remover outlives the engine safely
  // Without an engine the context falls back to default settings, whose rate is 1.
  EXPECT_EQ(executor->started[0]->ttsSettings().rate, 1);
}

TEST(OutputJoinTest, FirstFailureInStartOrderAfterEveryOutputEnds) {
  runtime::ManualScheduler scheduler;
  std::vector<OutputJoin::OutputDone> outputs;
  // Joins two outputs and a wait into one result for the job. The callbacks are handed to the
  // test, which ends each output when it likes.
  struct Executor final : JobExecutor {
    std::vector<OutputJoin::OutputDone>* outputs;
    void execute(std::shared_ptr<JobContext> context) override {
      auto join = OutputJoin::create(context);
      // The order of these two calls decides which failure is reported: the audio output is first,
      // whatever the order in time.
      outputs->push_back(join->addOutput());  // audio
      outputs->push_back(join->addOutput());  // keyboard
      join->addWait(leastRunningMs(context->job().rule->json));
      // Sealing comes last, after both outputs and the wait have been added.
      join->seal();
    }
  };
  auto executor = std::make_shared<Executor>();
  executor->outputs = &outputs;
  ActionEngine engine(scheduler, 1, executor);
  engine.setConfig(config(5, Json::array({rule("a", {{"duration", 1}})})));
  engine.enqueueEvent(follow());
  scheduler.advance(0);
  ASSERT_EQ(outputs.size(), 2u);
  scheduler.advance(100);
  // At 100 ms the keyboard fails, and at 500 ms the audio. The job still holds until its 1000 ms
  // are over, then reports "audio error" because that output was added first.
  outputs[1]("key refused");  // fails first in time
  scheduler.advance(400);
  outputs[0]("audio error");
  // Brings the clock to 100 + 400 + 499 = 999 ms, one short of the least running time.
  scheduler.advance(499);
  EXPECT_NE(engine.active(), nullptr) << "the least running time is not over";
  scheduler.advance(1);
  EXPECT_EQ(engine.lastMessage(), "Action failed locally: audio error");

  // Dropping the first job's callbacks makes indexes 0 and 1 mean the second job's outputs.
  outputs.clear();
  engine.enqueueEvent(follow("e2"));
  scheduler.advance(0);
  // No value means that the output succeeded. The second output is still open, so the job outlasts
  // its 1000 ms.
  outputs[0](std::nullopt);
  scheduler.advance(1000);
  EXPECT_NE(engine.active(), nullptr) << "an output still running holds the job";
  // An empty text is still a failure, unlike no value, and it is reported with the general
  // sentence "Action output failed."
  outputs[1]("");
  scheduler.advance(0);
  EXPECT_EQ(engine.lastMessage(), "Action failed locally: Action output failed.");
  EXPECT_EQ(engine.completed(), 0u);
}

}  // namespace
}  // namespace kavro::engine
