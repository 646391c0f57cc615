// writeLog against a full store: every write re-reads and rewrites the whole list, so this is
// the cost paid inline on the live event path.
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
  for (auto _ : state) {
    benchmark::DoNotOptimize(logs.writeLog("info", "live-input", "gift event received from sam.",
                                           Json{{"eventId", "alert-1"}, {"actions", 2}}));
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
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(writeLogFullSqliteStore)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
