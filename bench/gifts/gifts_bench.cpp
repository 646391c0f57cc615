// The gift catalogue is built on the start-up path and its names are normalised for every rule
// and every gift event, so both costs are measured here.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "core/gifts/gift_catalog.hpp"

namespace {

using namespace kavro;

// Region table, seed badges and the merge, from nothing, as at start.
void buildDefaultCatalog(benchmark::State& state) {
  for (auto _ : state) {
    auto catalogue = gifts::buildDefaultGiftCatalog();
    benchmark::DoNotOptimize(catalogue.data());
  }
}
BENCHMARK(buildDefaultCatalog)->Unit(benchmark::kMillisecond);

// Every region name once per iteration; the per-name time is the "time per item".
void normalizeTableNames(benchmark::State& state) {
  std::vector<std::string> names;
  for (const auto& row : gifts::regionGiftRows()) names.emplace_back(row.name);
  for (auto _ : state) {
    for (const auto& name : names) benchmark::DoNotOptimize(gifts::normalizeGiftName(name));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
  state.counters["ns_per_name"] = benchmark::Counter(
      static_cast<double>(state.iterations() * names.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(normalizeTableNames)->Unit(benchmark::kMicrosecond);

// The awkward shapes: a live gift line with its prefix, and a non-ASCII name.
void normalizeLiveLine(benchmark::State& state) {
  std::string line = "viewer_1234: gifted the host 5  Golden  Party";
  for (auto _ : state) benchmark::DoNotOptimize(gifts::normalizeGiftName(line));
}
BENCHMARK(normalizeLiveLine);

void normalizeNonAscii(benchmark::State& state) {
  std::string name = "\u00a0Adam\u2019s DREAM \u00c9clair ";
  for (auto _ : state) benchmark::DoNotOptimize(gifts::normalizeGiftName(name));
}
BENCHMARK(normalizeNonAscii);

void pictureLookup(benchmark::State& state) {
  auto lookup = gifts::defaultGiftPictureLookup();
  for (auto _ : state) benchmark::DoNotOptimize(lookup(" party on&on "));
}
BENCHMARK(pictureLookup);

void editorSearch(benchmark::State& state) {
  const auto& catalogue = gifts::defaultGiftCatalog();
  for (auto _ : state) benchmark::DoNotOptimize(gifts::searchGiftCatalog(catalogue, "heart"));
}
BENCHMARK(editorSearch)->Unit(benchmark::kMicrosecond);

}  // namespace

// Start-up builds the picture lookup once; the sorted catalogue (which loads the collation data)
// follows when the rule editor first needs it. Both one-off costs are timed before the repeated
// runs, in that order.
int main(int argc, char** argv) {
  // CPU time as well as wall time: on a busy machine the wall clock mostly measures waiting.
  std::clock_t cpuBegin = std::clock();
  auto begin = std::chrono::steady_clock::now();
  auto lookup = gifts::defaultGiftPictureLookup();
  auto end = std::chrono::steady_clock::now();
  std::clock_t cpuEnd = std::clock();
  std::printf("start-up picture lookup, first in this process: %.3f ms wall, %.3f ms cpu\n",
              std::chrono::duration<double, std::milli>(end - begin).count(),
              static_cast<double>(cpuEnd - cpuBegin) * 1000.0 / CLOCKS_PER_SEC);
  cpuBegin = std::clock();
  begin = std::chrono::steady_clock::now();
  std::size_t entries = gifts::defaultGiftCatalog().size();
  end = std::chrono::steady_clock::now();
  cpuEnd = std::clock();
  std::printf("sorted default catalogue after it: %.3f ms wall, %.3f ms cpu (%zu entries)\n",
              std::chrono::duration<double, std::milli>(end - begin).count(),
              static_cast<double>(cpuEnd - cpuBegin) * 1000.0 / CLOCKS_PER_SEC, entries);
  benchmark::DoNotOptimize(lookup("rose"));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
