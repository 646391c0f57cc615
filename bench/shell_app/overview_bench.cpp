// The overview's view model with full stores: 300 logs, 100 archived lives of 250 activity items
// each, and a sync document with 50 server lives and a busy live snapshot. Prints figures only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/records/log_store.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/service/service_client.hpp"
#include "core/shell/app/application.hpp"
#include "core/shell/features/overview/overview_feature.hpp"
#include "core/store/keys.hpp"
#include "core/store/store.hpp"
#include "tests/shell_app/fakes.hpp"

namespace {

using namespace kavro;
using Clock = std::chrono::steady_clock;

// Builds one ended live whose counters agree with its list: 250 items give 250 events and 125
// actions, and 0 items give an empty list with zero counts.
Json session(int n, int activityItems) {
  Json activity = Json::array();
  for (int i = 0; i < activityItems; ++i) {
    activity.push_back({{"id", "evt-" + std::to_string(n) + "-" + std::to_string(i)},
                        {"kind", "gift"},
                        {"username", "viewer" + std::to_string(i)},
                        {"giftName", "Rose"},
                        {"coins", 1},
                        {"at", "2026-12-01T20:00:00.000Z"}});
  }
  return {{"id", "live-" + std::to_string(n)},
          {"status", "ended"},
          {"startedAt", "2026-11-" + std::to_string(10 + n % 20) + "T20:00:00.000Z"},
          {"endedAt", "2026-11-" + std::to_string(10 + n % 20) + "T21:00:00.000Z"},
          {"events", activityItems},
          {"actions", activityItems / 2},
          {"errors", 0},
          {"activity", std::move(activity)}};
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main() {
  using namespace kavro::shell::app;
  store::MemoryStore store;
  runtime::ManualScheduler scheduler;
  records::LogStore logs(store, scheduler, [] { return std::string("win-bench"); });
  testing::FakeSender sender;
  testing::RoutedHttp http;
  service::MemoryCredentialStore secrets;

  store.set(store::keys::kLocale, "en");
  // Multiples of 7 become warnings, which makes 43 warnings and 257 info lines.
  for (int i = 0; i < 300; ++i)
    logs.writeLog(i % 7 ? "info" : "warning", "bench", "log line " + std::to_string(i));
  Json archived = Json::array();
  for (int n = 0; n < 100; ++n) archived.push_back(session(n, 250));
  store.set(store::keys::kLiveSessions, archived.dump());

  Json user = {{"id", "u1"}, {"email", "sara@example.com"}, {"creatorName", "sara"}};
  Json server = Json::array();
  // The server lives take numbers 100 to 149, so their ids never meet those of the archived lives
  // 0 to 99. They carry no activity items.
  for (int n = 100; n < 150; ++n) server.push_back(session(n, 0));
  Json supporters = Json::array();
  // The points fall from 1000 to 801, so the list is already in ranking order.
  for (int i = 0; i < 200; ++i)
    supporters.push_back({{"name", "fan" + std::to_string(i)}, {"points", 1000 - i}});
  Json activity = Json::array();
  for (int i = 0; i < 500; ++i)
    activity.push_back({{"id", std::to_string(i)},
                        {"kind", "like"},
                        {"username", "fan"},
                        {"at", "2026-12-01T20:00:00.000Z"}});
  Json document = {{"user", user},
                   {"summary", {{"isLive", true}, {"viewers", 1234}, {"totalGifts", 5000}}},
                   {"liveSnapshot", {{"topSupporters", supporters}, {"recentActivity", activity}}},
                   {"serverLiveSessions", server}};
  // The document is turned into text here, so it has to be complete by this point; later changes
  // to the Json would not reach the route.
  http.routes["/api/desktop/sync"] = {200, document.dump()};
  // The expiry is counted on the manual clock, one hour ahead. That clock moves only by one view
  // interval below, so the session stays valid for the whole run.
  service::saveSession(
      store, secrets,
      service::ServerSession{"t0k3n", user, static_cast<double>(scheduler.nowMs() + 3'600'000)});

  Application app(scheduler, store, logs, sender, nullptr, "http://127.0.0.1:47800/?overlay=1");
  // The service is attached before start, with the session and the route already in place.
  app.attachService({&http, &secrets});
  app.start();
  app.onClientConnected(1);
  app.navigate("overview");
  // Nothing moves the manual clock by itself, so this step lets the work that start and navigate
  // left waiting run before the first view is read.
  scheduler.advance(kViewIntervalMs);

  // This view is built outside the measurement. Its printed counts show whether the prepared data
  // reached the page, without which the times would mean little.
  Json first = app.buildView();
  std::printf("overview: %zu recent lives, %zu checklist items, supporter %s\n",
              first["page"]["recentLives"]["sessions"].size(),
              first["page"]["setup"]["items"].size(),
              first["page"]["supporter"]["top"].is_null() ? "none" : "shown");

  constexpr int kRuns = 2000;
  // Takes any callable that yields a Json, so the same loop serves the page alone and the whole
  // message.
  auto measure = [&](const char* what, auto build) {
    std::vector<double> times;
    // Space is reserved up front, so the vector does not grow between two measured builds.
    times.reserve(kRuns);
    for (int i = 0; i < kRuns; ++i) {
      auto start = Clock::now();
      Json view = build();
      // The clock is read while the view still exists, so building counts and freeing does not.
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("%s, %d builds: median %.3f ms, p95 %.3f ms, max %.3f ms\n", what, kRuns,
                percentile(times, 0.5), percentile(times, 0.95),
                *std::max_element(times.begin(), times.end()));
  };
  OverviewFeature* overview = app.feature<OverviewFeature>();
  // The page is measured alone first; the distance to the next figure is roughly what the frame
  // around it costs.
  measure("overview page model", [&] { return overview->buildPage("overview"); });
  measure("whole view message (frame + overview page)", [&] { return app.buildView(); });
  app.stop();
  return 0;
}
