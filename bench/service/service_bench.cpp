// The service features' costs on the core thread: one snapshot poll with its processing, one
// sync cycle against the stand-in service (and how many requests it makes), applying a sync
// document with 500 rules, and the idle CPU of the signed-in core. Prints figures only.
//
//   kavro_service_bench [benchmark flags] [--idle-seconds=N]   (N = 0 skips the idle figure)
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/records/log_store.hpp"
#include "core/runtime/core_thread.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/runtime/worker_pool.hpp"
#include "core/service/live_poller.hpp"
#include "core/shell/app/application.hpp"
#include "core/store/keys.hpp"
#include "core/store/store.hpp"
#include "tests/service_it/core_world.hpp"
#include "tests/service_it/service_process.hpp"

namespace {

using namespace kavro;

// Answers every request at once with the body it holds.
class InstantHttp final : public service::HttpClient {
 public:
  void send(service::HttpRequest, std::function<void(service::HttpResult)> done) override {
    service::HttpResult result;
    result.transportOk = true;
    result.status = 200;
    result.body = body;
    ++requests;
    done(std::move(result));
  }
  std::string body = "{}";
  std::size_t requests = 0;
};

class NullSender final : public server::ControlSender {
 public:
  void send(server::ClientId, const Json&) override {}
  void broadcast(const Json&) override {}
  void publishOverlay(const Json&) override {}
};

const char* const kKinds[] = {"gift", "like", "comment", "follow", "join", "superfan"};

// A live snapshot whose activity ids run from first + 1 to first + activity.
std::string snapshotBody(std::int64_t first, int activity, int comments) {
  Json snapshot = {{"seq", first},
                   {"isLive", true},
                   {"totalLikes", 12345},
                   {"latestCountryWelcome",
                    {{"username", "viewer7"}, {"countryCode", "AE"}, {"countryNameEn", "UAE"}}}};
  Json items = Json::array();
  for (int i = activity; i >= 1; --i) {
    std::int64_t id = first + i;
    const char* kind = kKinds[id % 6];
    items.push_back({{"id", id},
                     {"kind", kind},
                     {"username", "viewer" + std::to_string(id % 40)},
                     {"displayName", "Viewer " + std::to_string(id % 40)},
                     {"message", "sent something"},
                     {"giftName", "Rose"},
                     {"giftCoins", 1 + id % 100},
                     {"amount", 1},
                     {"at", "2026-01-01T00:00:00.000Z"}});
  }
  Json list = Json::array();
  for (int i = comments; i >= 1; --i) {
    std::int64_t id = first + activity - i + 1;
    list.push_back({{"id", id},
                    {"username", "viewer" + std::to_string(id % 40)},
                    {"displayName", "Viewer"},
                    {"comment", "hello there"},
                    {"isModerator", false},
                    {"isTopFan", id % 3 == 0},
                    {"isSuperFan", false},
                    {"supporterRank", 3}});
  }
  snapshot["recentActivity"] = std::move(items);
  snapshot["recentComments"] = std::move(list);
  snapshot["latestComment"] =
      snapshot["recentComments"].empty() ? Json(nullptr) : snapshot["recentComments"][0];
  return Json{{"ok", true}, {"snapshot", std::move(snapshot)}}.dump();
}

// One poll: the answer is ready at once, so the figure is the core's share: parsing, finding
// what is new, mapping and emitting every new item to a listener.
void pollAndProcess(benchmark::State& state) {
  const int activity = static_cast<int>(state.range(0));
  runtime::ManualScheduler clock;
  InstantHttp http;
  service::LiveSnapshotPoller poller(clock, http);
  std::size_t events = 0;
  poller.onEvent([&](const Json&) { ++events; });
  std::int64_t first = 0;
  http.body = snapshotBody(first, activity, 50);
  poller.start("http://127.0.0.1:1", "bench-token");
  clock.runNextTimer();  // the baseline
  events = 0;
  for (auto _ : state) {
    state.PauseTiming();
    first += activity;  // every item of the next snapshot is new
    http.body = snapshotBody(first, activity, 50);
    state.ResumeTiming();
    clock.runNextTimer();
  }
  poller.stop(false);
  state.counters["events/poll"] =
      static_cast<double>(events) / static_cast<double>(state.iterations());
}

Json rules(int count, const std::string& tag) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) {
    const char* triggers[] = {"specificGift", "minCoins", "follow", "specificComment", "minLikes"};
    list.push_back({{"id", "svc-rule-" + std::to_string(i)},
                    {"name", "Rule " + std::to_string(i) + tag},
                    {"enabled", i % 7 != 0},
                    {"trigger", triggers[i % 5]},
                    {"giftName", "Rose"},
                    {"minCoins", 10 + i},
                    {"minLikes", 100 * i},
                    {"commentText", ".cmd" + std::to_string(i)},
                    {"screen", i % 2 ? "screen-1" : "screen-2"},
                    {"groupId", "none"},
                    {"outputs", {"message", "tts"}},
                    {"messageText", "Thank you {user} for {gift}!"},
                    {"duration", 3},
                    {"position", "top"}});
  }
  return list;
}

Json syncDocument(int ruleCount, const std::string& tag) {
  return {{"ok", true},
          {"user", {{"id", "u1"}, {"email", "demo@kavro.local"}, {"creatorName", "Demo"}}},
          {"expiresAt", 4'000'000'000'000LL},
          {"runtime", {{"status", "ready"}}},
          {"delivery", {{"overlayToken", "kwt_bench_token_0123456789"}}},
          {"setup", {{"account", {{"displayName", "Demo"}, {"tiktokHandle", "@demo"}}}}},
          {"actions",
           {{"allEnabled", true},
            {"screens",
             {{{"id", "screen-1"}, {"number", 1}, {"maxQueue", 10}},
              {{"id", "screen-2"}, {"number", 2}, {"maxQueue", 10}}}},
            {"rules", rules(ruleCount, tag)}}}};
}

// The application's own apply steps: keep the document, refresh the session, replace the rule
// set (normalised and stored), take the widget token, refresh the record lists and summary.
void applySyncDocument(benchmark::State& state) {
  runtime::ManualScheduler clock;
  store::MemoryStore store;
  store.set(store::keys::kLocale, "en");
  records::LogStore logs(store, clock, [] { return std::string("win-bench"); });
  NullSender sender;
  InstantHttp http;
  service::MemoryCredentialStore secrets;
  shell::app::Application app(clock, store, logs, sender, nullptr, "http://127.0.0.1:1/?overlay=1");
  shell::app::ServiceDeps deps;
  deps.http = &http;
  deps.secrets = &secrets;
  app.attachService(deps);
  app.start();
  const Json documents[] = {syncDocument(static_cast<int>(state.range(0)), "a"),
                            syncDocument(static_cast<int>(state.range(0)), "b")};
  std::size_t n = 0;
  for (auto _ : state) {
    app.service().applySyncDocument(documents[n++ % 2]);
  }
  const Json summary = app.service().runtimeSummary();
  if (summary.contains("actionEngine")) {
    state.counters["rules"] = summary["actionEngine"].value("rules", 0.0);
  }
  app.stop();
}

// One whole loop cycle against the stand-in over loopback: heartbeat, upload (one new line),
// sync fetch and apply, commands. Wall time, and the requests the service counted.
void syncCycleAgainstStandIn(benchmark::State& state) {
  service::it::ServiceProcess service;
  service::it::CoreWorld world(service.origin());
  if (!world.signIn("demo@kavro.local", "kavro-demo").ok()) {
    state.SkipWithError("could not sign in to the stand-in service");
    return;
  }
  std::size_t before = service.apiCalls().size();
  for (auto _ : state) {
    state.PauseTiming();
    world.on([&] {
      world.logs().writeLog("info", "bench", "one line per cycle");
      return 0;
    });
    state.ResumeTiming();
    world.runCycle();
  }
  // The service keeps the last 500 calls: read the count while it still fits.
  std::size_t calls = service.apiCalls().size() - before;
  state.counters["requests/cycle"] =
      static_cast<double>(calls) / static_cast<double>(state.iterations());
}

double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The whole application signed in against the stand-in, loops running, nobody looking: the
// sync loop every 15 s and the capture status poll every 3 s.
void idleCpu(int seconds) {
  service::it::ServiceProcess service;
  service::HttpResult signIn = service.request(
      "POST", "/api/auth/sign-in", Json{{"email", "demo@kavro.local"}, {"password", "kavro-demo"}});
  Json answer = Json::parse(signIn.body);
  runtime::CoreThread core;
  core.start();
  store::MemoryStore store;
  store.set(store::keys::kLocale, "en");
  store.set(store::keys::kServer, service.origin());
  service::MemoryCredentialStore secrets;
  service::saveSession(store, secrets,
                       service::ServerSession{answer["sessionToken"].get<std::string>(),
                                              answer["user"], answer["expiresAt"].get<double>()});
  records::LogStore logs(store, core.scheduler(), [] { return std::string("win-bench"); });
  NullSender sender;
  std::unique_ptr<shell::app::Application> app;
  core.invoke([&] {
    app = std::make_unique<shell::app::Application>(core.scheduler(), store, logs, sender, nullptr,
                                                    "http://127.0.0.1:1/?overlay=1");
    app->setCredentialStore(&secrets);
    app->start();
    return 0;
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the first cycle
  std::size_t callsBefore = service.apiCalls().size();
  double cpuBefore = processCpuSeconds();
  auto wallBefore = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  double cpu = processCpuSeconds() - cpuBefore;
  double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  std::size_t calls = service.apiCalls().size() - callsBefore;
  std::string syncState = core.invoke([&] { return app->service().syncState(); });
  core.invoke([&] {
    app->stop();
    app.reset();
    return 0;
  });
  core.stop();
  std::printf(
      "idle core, signed in, loops running: %.3f %% of one CPU over %.0f s (%.1f ms CPU; %zu "
      "service requests; sync state %s)\n",
      100.0 * cpu / wall, wall, cpu * 1000.0, calls, syncState.c_str());
}

}  // namespace

BENCHMARK(pollAndProcess)->Arg(50)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(applySyncDocument)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(syncCycleAgainstStandIn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);

int main(int argc, char** argv) {
  int idleSeconds = 60;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--idle-seconds=", 15) == 0) {
      idleSeconds = std::atoi(argv[i] + 15);
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (idleSeconds > 0) idleCpu(idleSeconds);
  return 0;
}
