// One obs-websocket request round trip against the fake OBS server over loopback, from the call
// on the core thread to its completion there. The figure includes the fake's own handling and
// the loopback hops; the client's share is what remains above a bare socket echo.
#include <benchmark/benchmark.h>

#include <future>

#include "core/obs/obs_client.hpp"
#include "core/runtime/core_thread.hpp"
#include "tests/fakes/fake_obs_server.hpp"

namespace {

using namespace kavro;

void requestRoundTrip(benchmark::State& state) {
  runtime::CoreThread core;
  core.start();
  fakes::FakeObsOptions options;
  options.scenes = {"Live Scene", "BRB"};
  fakes::FakeObsServer server(options);
  auto client = core.invoke(
      [&] { return std::make_shared<obs::ObsClient>(core.context(), core.scheduler()); });
  std::promise<bool> connected;
  core.invoke([&] {
    client->connect(server.url(), "", [&](obs::Result<> r) { connected.set_value(r.ok()); });
    return 0;
  });
  if (!connected.get_future().get()) {
    state.SkipWithError("could not connect to the fake OBS server");
  }
  for (auto _ : state) {
    std::promise<void> done;
    core.scheduler().post([&] {
      client->request("GetVersion", nullptr, [&](obs::Result<Json>) { done.set_value(); });
    });
    done.get_future().wait();
  }
  core.invoke([&] {
    client.reset();
    return 0;
  });
  core.stop();
}

}  // namespace

BENCHMARK(requestRoundTrip)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
