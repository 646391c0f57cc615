// Throughput of the action engine under a live flood. Prints figures only.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/common/uuid.hpp"
#include "core/engine/action_engine.hpp"
#include "core/engine/events.hpp"
#include "core/engine/records.hpp"
#include "core/runtime/manual_scheduler.hpp"

namespace kavro::engine {
namespace {

constexpr int kSpamEvents = 1000;

const char* spamKind(int i) {
  switch (i % 3) {
    case 0:
      return "gift";
    case 1:
      return "comment";
    default:
      return "topFan";
  }
}

// The heavy spam test's events: demo events in turn, each with its own id and viewer.
LiveEvent spamEvent(int i) {
  Json event = demoEvent(spamKind(i));
  event["id"] = common::prefixedId("spam");
  event["username"] = std::string("spam_viewer_") + std::to_string(i + 1);
  return event;
}

Json demoConfig() {
  return normalizeActionsConfig(demoActionsConfig(Json::object()));
}

// An engine as the app holds it: the demo rules on screen 1 (queue limit 12), nothing running,
// and a subscriber that keeps the latest snapshot.
struct SpamRig {
  explicit SpamRig(bool withListener) {
    engine.setConfig(demoConfig());
    if (withListener) {
      remove = engine.subscribe([this](const EngineSnapshot& s) { latest = s; });
    }
  }
  runtime::ManualScheduler scheduler;
  ActionEngine engine{scheduler};
  EngineSnapshot latest;
  ActionEngine::Remover remove;
};

void heavySpam(benchmark::State& state, bool withListener) {
  std::vector<LiveEventPtr> events;
  for (int i = 0; i < kSpamEvents; ++i)
    events.push_back(std::make_shared<const Json>(spamEvent(i)));
  std::size_t accepted = 0;
  std::uint64_t dropped = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = std::make_unique<SpamRig>(withListener);
    state.ResumeTiming();
    accepted = 0;
    for (const auto& event : events) accepted += rig->engine.enqueueEvent(event);
    dropped = rig->engine.dropped();
    state.PauseTiming();
    rig.reset();
    state.ResumeTiming();
  }
  state.counters["accepted"] = static_cast<double>(accepted);
  state.counters["dropped"] = static_cast<double>(dropped);
  state.SetItemsProcessed(state.iterations() * kSpamEvents);
  state.SetLabel("time per iteration = 1000 events");
}

void BM_HeavySpam1000(benchmark::State& state) {
  heavySpam(state, true);
}
void BM_HeavySpam1000NoListener(benchmark::State& state) {
  heavySpam(state, false);
}

// The same flood with each event built in the loop (random ids), as the engine page does it.
void BM_HeavySpam1000BuildingEvents(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = std::make_unique<SpamRig>(true);
    state.ResumeTiming();
    std::size_t accepted = 0;
    for (int i = 0; i < kSpamEvents; ++i) accepted += rig->engine.enqueueEvent(spamEvent(i));
    benchmark::DoNotOptimize(accepted);
    state.PauseTiming();
    rig.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kSpamEvents);
}

// 1000 rules on the active screen, all triggers, a quarter with a country filter.
Json thousandRules() {
  Json rules = Json::array();
  for (int i = 0; i < 1000; ++i) {
    Json rule = Json{{"id", std::string("rule-") + std::to_string(i)},
                     {"name", std::string("Rule ") + std::to_string(i)},
                     {"enabled", true},
                     {"screen", "screen-1"},
                     {"outputs", Json::array({"message"})},
                     {"messageText", "Thanks {user} for {gift}"}};
    switch (i % 8) {
      case 0:
        rule["trigger"] = "minCoins";
        rule["minCoins"] = 10 * i;
        break;
      case 1:
        rule["trigger"] = "specificGift";
        rule["giftName"] = std::string("Gift ") + std::to_string(i);
        break;
      case 2:
        rule["trigger"] = "minLikes";
        rule["minLikes"] = 100 * i;
        break;
      case 3:
        rule["trigger"] = "follow";
        break;
      case 4:
        rule["trigger"] = "specificComment";
        rule["commentText"] = std::string(".cmd ") + std::to_string(i);
        break;
      case 5:
        rule["trigger"] = "specificJoin";
        rule["joinUsername"] = std::string("@Viewer") + std::to_string(i);
        break;
      case 6:
        rule["trigger"] = "topFanEmote";
        rule["emoteName"] = std::string("emote") + std::to_string(i);
        break;
      default:
        rule["trigger"] = "superfan";
        break;
    }
    if (i % 4 == 0) {
      rule["countryFilterEnabled"] = true;
      rule["countries"] = "AE, SA, KW";
    }
    rules.push_back(std::move(rule));
  }
  return normalizeActionsConfig(
      Json{{"screens", Json::array({Json{{"id", "screen-1"}, {"number", 1}, {"maxQueue", 12}}})},
           {"rules", std::move(rules)}});
}

Json benchEvent(int which) {
  switch (which) {
    case 0:
      return Json{{"id", "alert-1"},      {"source", "alert"},       {"kind", "gift"},
                  {"username", "Viewer"}, {"displayName", "Viewer"}, {"giftName", "Galaxy"},
                  {"giftCoins", 1000},    {"countryCode", "AE"}};
    case 1:
      return Json{{"id", "comment-1"},
                  {"source", "comment"},
                  {"kind", "comment"},
                  {"username", "Viewer"},
                  {"comment", "so much emote9 here"},
                  {"isTopFan", true}};
    default:
      return Json{{"id", "join-1"}, {"source", "join"}, {"kind", "join"}, {"username", "viewer5"}};
  }
}

// The matching pass alone: every rule of the active screen that the event's source can match is
// tested; the matches are collected.
void BM_Match1000Rules(benchmark::State& state) {
  runtime::ManualScheduler scheduler;
  ActionEngine engine(scheduler);
  engine.setConfig(thousandRules());
  Json event = benchEvent(static_cast<int>(state.range(0)));
  std::size_t matched = 0;
  for (auto _ : state) {
    matched = engine.matchingRules(event).size();
    benchmark::DoNotOptimize(matched);
  }
  state.counters["matched"] = static_cast<double>(matched);
  state.SetLabel(state.range(0) == 0 ? "gift" : state.range(0) == 1 ? "comment" : "join");
}

// The generic test of one rule record against one event, for every rule (no preparation).
void BM_Match1000RulesUnprepared(benchmark::State& state) {
  runtime::ManualScheduler scheduler;
  ActionEngine engine(scheduler);
  Json config = thousandRules();
  Json event = benchEvent(0);
  for (auto _ : state) {
    std::size_t matched = 0;
    for (const Json& rule : config["rules"]) matched += engine.matches(rule, event) ? 1 : 0;
    benchmark::DoNotOptimize(matched);
  }
}

// A whole enqueueEvent with 1000 rules, queue already full (steady state of a flood).
void BM_Enqueue1000RulesQueueFull(benchmark::State& state) {
  runtime::ManualScheduler scheduler;
  ActionEngine engine(scheduler);
  EngineSnapshot latest;
  auto remove = engine.subscribe([&latest](const EngineSnapshot& s) { latest = s; });
  engine.setConfig(thousandRules());
  auto event = std::make_shared<const Json>(benchEvent(0));
  for (int i = 0; i < 5; ++i) engine.enqueueEvent(event);
  for (auto _ : state) benchmark::DoNotOptimize(engine.enqueueEvent(event));
  state.counters["matchedPerEvent"] = static_cast<double>(engine.matchingRules(*event).size());
}

// Taking and copying a snapshot with a full history and queue: a few pointer copies.
void BM_SnapshotCopy(benchmark::State& state) {
  runtime::ManualScheduler scheduler;
  ActionEngine engine(scheduler);
  engine.setConfig(demoConfig());
  for (int i = 0; i < 200; ++i) engine.enqueueEvent(spamEvent(i));
  for (auto _ : state) {
    EngineSnapshot copy = engine.snapshot();
    benchmark::DoNotOptimize(copy.history.size());
  }
}

BENCHMARK(BM_HeavySpam1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeavySpam1000NoListener)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeavySpam1000BuildingEvents)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Match1000Rules)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Match1000RulesUnprepared)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Enqueue1000RulesQueueFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotCopy);

}  // namespace
}  // namespace kavro::engine

BENCHMARK_MAIN();
