// writeLog against a full list (300 lines): a line goes to the list in memory at once and the
// turn's lines reach the store in one write when the turn ends. Figures for one line per turn
// (the live event path) and for a burst of ten lines in one turn, memory and SQLite stores.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "core/records/log_store.hpp"
#include "core/runtime/manual_scheduler.hpp"

namespace {

using namespace kavro;

template <class Store>
void fillAndWrite(benchmark::State& state, Store& store) {
  runtime::ManualScheduler clock;
  records::LogStore logs(store, clock, [] { return std::string("win-0123456789abcdef"); });
  for (int i = 0; i < 300; ++i) {
    logs.writeLog("info", "live-input", "gift event received from viewer" + std::to_string(i) + ".",
                  Json{{"eventId", "alert-" + std::to_string(i)}, {"actions", 1}});
  }
  clock.runPosted();
  const auto linesPerTurn = state.range(0);
  for (auto _ : state) {
    for (int64_t i = 0; i < linesPerTurn; ++i) {
      benchmark::DoNotOptimize(logs.writeLog("info", "live-input", "gift event received from sam.",
                                             Json{{"eventId", "alert-1"}, {"actions", 2}}));
    }
    clock.runPosted();  // the end of the turn: its one store write
  }
}

void writeLogFullMemoryStore(benchmark::State& state) {
  store::MemoryStore store;
  fillAndWrite(state, store);
}

void writeLogFullSqliteStore(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / "kavro-log-bench";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto store = store::SqliteStore::open(dir / "bench.sqlite3");
  fillAndWrite(state, *store);
  store.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(writeLogFullMemoryStore)
    ->Arg(1)
    ->Arg(10)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(writeLogFullSqliteStore)
    ->Arg(1)
    ->Arg(10)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
