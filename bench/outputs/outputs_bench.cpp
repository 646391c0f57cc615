// From a job taken off the queue to every one of its outputs started: the overlay published, the
// sound and speech effects written for the view, the key press and the control request handed
// over. The view, the keyboard and the service are fakes that only record what they get, so the
// figure is the core's own share. Prints figures only.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/action_engine.hpp"
#include "core/outputs/output_executor.hpp"
#include "core/outputs/view_ports.hpp"
#include "core/runtime/manual_scheduler.hpp"

namespace kavro::outputs {
namespace {

class RecordingBridge final : public runtime::NativeBridge {
 public:
  void invoke(std::string_view, Json args,
              std::function<void(runtime::NativeReply)> reply) override {
    pending.emplace_back(std::move(args), std::move(reply));
  }
  std::vector<std::pair<Json, std::function<void(runtime::NativeReply)>>> pending;
};

struct Fixture {
  runtime::ManualScheduler scheduler;
  RecordingBridge bridge;
  std::vector<std::string> frames;  // what the view would receive
  std::vector<std::function<void(const EffectAnswer&)>> effectsWaiting;
  std::vector<std::function<void(service::HttpResult)>> requestsWaiting;
  std::size_t started = 0;
  std::shared_ptr<engine::ActionEngine> engine;
  engine::ActionEngine::Remover listener;
  Json rule;
  Json event;

  explicit Fixture(const Json& outputs) {
    ViewEffects view;
    view.connected = [] { return true; };
    view.request = [this](std::string_view effect, Json args, std::int64_t,
                          std::function<void(const EffectAnswer&)> done) {
      Json message = Json{{"type", "effect"}, {"id", "fx-1"}, {"effect", effect}, {"args", args}};
      frames.push_back(message.dump());
      if (done) effectsWaiting.push_back(std::move(done));
      ++started;
    };
    auto http = [this](service::HttpRequest request,
                       std::function<void(service::HttpResult)> done) {
      benchmark::DoNotOptimize(request.body);
      requestsWaiting.push_back(std::move(done));
      ++started;
    };
    auto link = [](std::string_view url) { return std::string(url); };
    engine =
        std::make_shared<engine::ActionEngine>(scheduler, 1,
                                               std::make_shared<OutputExecutor>(makeViewOutputPorts(
                                                   std::move(view), &bridge, http, link)));
    engine->setControlTarget(engine::ControlTarget{"https://kavro.example", "kwt_bench"});
    // The application publishes every changed overlay to the views and the OBS page.
    listener = engine->subscribe([this](const engine::EngineSnapshot& snapshot) {
      if (snapshot.overlay) frames.push_back(snapshot.overlay->toJson().dump());
    });
    rule = Json{{"id", "bench-rule"},
                {"name", "Bench rule"},
                {"enabled", true},
                {"trigger", "specificComment"},
                {"outputs", outputs},
                {"messageText", "Thank you {user} for {gift} x{coins} from {country}"},
                {"mediaName", "https://cdn.example/clip.mp4"},
                {"audioName", "https://cdn.example/a.mp3"},
                {"keyboardKey", "Ctrl+Shift+S"},
                {"controlCommand", "addLikes"},
                {"controlAmount", 25},
                {"volume", 70},
                {"duration", 2},
                {"position", "center"}};
    event =
        Json{{"id", "evt-1"},        {"source", "comment"},     {"kind", "comment"},
             {"username", "viewer"}, {"displayName", "Viewer"}, {"comment", "hello from the live"},
             {"giftName", "Rose"},   {"giftCoins", 5},          {"countryCode", "AE"}};
  }

  // Ends every output and the least running time, outside the measured part.
  void finishJob() {
    for (auto& done : effectsWaiting) done(EffectAnswer{true, "", false});
    for (auto& [args, reply] : bridge.pending) reply(runtime::NativeReply{true, "Pressed.", ""});
    for (auto& done : requestsWaiting) {
      service::HttpResult result;
      result.transportOk = true;
      result.status = 200;
      done(result);
    }
    effectsWaiting.clear();
    bridge.pending.clear();
    requestsWaiting.clear();
    frames.clear();
    scheduler.advance(60'000);
  }
};

void jobToOutputsStarted(benchmark::State& state, Json outputs) {
  Fixture fixture(outputs);
  for (auto _ : state) {
    state.PauseTiming();
    fixture.engine->enqueueRule(fixture.rule, fixture.event);
    state.ResumeTiming();
    // The run loop takes the job off the queue and the executor starts its outputs.
    fixture.scheduler.advance(0);
    state.PauseTiming();
    if (!fixture.engine->active()) state.SkipWithError("the job did not start");
    fixture.finishJob();
    state.ResumeTiming();
  }
  state.counters["outputs_started"] =
      benchmark::Counter(static_cast<double>(fixture.started), benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(jobToOutputsStarted, message_only, Json::array({"message"}))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(jobToOutputsStarted, every_output,
                  Json::array({"message", "media", "audio", "tts", "keyboard", "control"}))
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kavro::outputs

BENCHMARK_MAIN();
