// The diagnostics bundle with full stores (300 log records, 100 sessions of 250 activity entries
// each), as the button writes it, and the summary of one full session.
#include <benchmark/benchmark.h>

#include "core/records/documents.hpp"
#include "core/records/live_sessions.hpp"
#include "core/records/log_store.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/store/store.hpp"

namespace {

using namespace kavro;

// Builds an entry from its index alone, so each run measures the same data. The fields repeat with
// different periods to vary the mix: entry 21 is a "comment" from viewer21 with Rose, 1 coin, 210
// likes, top fan true, super fan false and rank 1. The gift fields are filled for every kind, not
// just for gifts.
Json activityEntry(int i) {
  static const char* kinds[] = {"gift", "comment", "like", "follow", "join"};
  return Json{{"id", "alert-" + std::to_string(i)},
              {"at", "2026-01-01T00:00:00.000Z"},
              {"kind", kinds[i % 5]},
              {"source", "alert"},
              {"username", "viewer" + std::to_string(i % 40)},
              {"displayName", "Viewer " + std::to_string(i % 40)},
              {"comment", "hello there"},
              {"giftName", i % 3 == 0 ? "Rose" : "Lion"},
              {"giftCoins", i % 3 == 0 ? 1 : 29999},
              {"totalLikes", i * 10},
              {"countryCode", "AE"},
              {"countryName", "United Arab Emirates"},
              {"isModerator", false},
              {"isTopFan", i % 7 == 0},
              {"isSuperFan", i % 11 == 0},
              {"supporterRank", i % 10},
              {"actions", i % 3}};
}

// The 250 entries share 40 usernames, so each viewer comes back six or seven times and a summary
// has repeated names to deal with.
Json fullActivity() {
  Json activity = Json::array();
  for (int i = 0; i < 250; ++i) activity.push_back(activityEntry(i));
  return activity;
}

// The order of the members matters: logs and sessions are constructed from store and clock, so
// those two must be declared first, and are then destroyed last.
struct FullStores {
  store::MemoryStore store;
  runtime::ManualScheduler clock;
  records::LogStore logs{store, clock, [] { return std::string("win-0123456789abcdef"); }};
  records::LiveSessionStore sessions{store, clock, [] { return std::string("win-0123"); }};

  FullStores() {
    for (int i = 0; i < 300; ++i) {
      logs.writeLog("info", "live-input", "gift event received from viewer" + std::to_string(i),
                    Json{{"eventId", "alert-" + std::to_string(i)}, {"actions", 1}});
    }
    // One activity list is built and put into each of the 100 sessions, which makes 25,000 entries
    // in the archive.
    Json activity = fullActivity();
    Json list = Json::array();
    for (int i = 0; i < 100; ++i) {
      list.push_back(Json{{"id", "live-" + std::to_string(i)},
                          {"token", "kwt_token"},
                          {"deviceId", "win-0123"},
                          {"startedAt", "2026-01-01T00:00:00.000Z"},
                          {"endedAt", "2026-01-01T01:00:00.000Z"},
                          {"status", "ended"},
                          {"events", 250},
                          {"actions", 250},
                          {"errors", 0},
                          {"activity", activity}});
    }
    // The archive goes straight into the store as one JSON text instead of through the session
    // store. This works because sessions, though already constructed, reads its archive only at
    // first use. The key must be the one that store reads, or the benchmark would run on an empty
    // list.
    store.set("seltavo.desktop.liveSessions.v1", list.dump());
  }
};

// What the button does: the bundle written from the lists the stores keep in memory.
void diagnosticsBundleFullStores(benchmark::State& state) {
  FullStores full;
  records::DiagnosticsInputs in;
  in.version = "0.1.13";
  in.liveInput = Json::object();
  in.release = Json{{"status", "idle"}, {"message", "Release check has not run yet."}};
  // The archive is read from the store once, at its first use: not part of a click.
  benchmark::DoNotOptimize(full.sessions.sessions().size());
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The inputs hold pointers to the stores' lists, not copies, so full must outlive in.
    in.logs = &full.logs.logs();
    in.sessions = &full.sessions.sessions();
    std::string text = records::diagnosticsBundle(in, full.clock.nowMs());
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  // The size of the last bundle is reported beside the time, so a change in speed can be told from
  // a change in output.
  state.counters["bytes"] = static_cast<double>(bytes);
}

void summarizeFullSession(benchmark::State& state) {
  // Built before the loop so that only the summary is timed.
  Json activity = fullActivity();
  for (auto _ : state) benchmark::DoNotOptimize(records::summarizeLiveActivity(activity));
}

}  // namespace

// Seven repetitions are run, and only their aggregates, such as the mean and median, are printed.
BENCHMARK(diagnosticsBundleFullStores)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(summarizeFullSession)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
