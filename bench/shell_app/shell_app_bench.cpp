// Intent → pushed view model on the real core thread, and what a burst of engine emits costs in
// view pushes. Prints figures only.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "core/engine/events.hpp"
#include "core/records/live_sessions.hpp"
#include "core/records/log_store.hpp"
#include "core/runtime/core_thread.hpp"
#include "core/shell/app/application.hpp"
#include "core/shell/app/local_engine.hpp"
#include "core/shell/app/service_link.hpp"
#include "core/store/keys.hpp"
#include "core/store/store.hpp"

namespace {

using namespace kavro;
using Clock = std::chrono::steady_clock;

// Notes when each view leaves the core.
class TimingSender final : public server::ControlSender {
 public:
  // Runs on the core thread while main polls the list, hence the lock. Other message types are
  // skipped, so one entry stands for one pushed view.
  void send(server::ClientId, const Json& message) override {
    if (message.value("type", "") != "view") return;
    std::lock_guard lock(mutex);
    views.push_back(Clock::now());
  }
  void broadcast(const Json&) override {}
  void publishOverlay(const Json& message) override {
    // Only a card counts. A record without an overlay, or with null to clear the card, is left
    // out, or the clearing of one card could pass for the arrival of the next.
    if (!message.value("overlay", Json()).is_object()) return;
    std::lock_guard lock(mutex);
    overlays.push_back(Clock::now());
  }

  // The lists only grow, so a size noted earlier is the index of the next entry. Readers outside
  // the class must hold the mutex themselves.
  std::mutex mutex;
  std::vector<Clock::time_point> views;
  std::vector<Clock::time_point> overlays;
};

// A finished live session with a full activity list, as the archive keeps 100 of them.
Json archivedSession(int n) {
  // Sixty items per session, with the session number in each id, so ids stay distinct across the
  // whole archive.
  Json activity = Json::array();
  for (int i = 0; i < 60; ++i) {
    activity.push_back({{"id", "evt-" + std::to_string(n) + "-" + std::to_string(i)},
                        {"kind", "gift"},
                        {"username", "viewer" + std::to_string(i)},
                        {"giftName", "Rose"},
                        {"coins", 1},
                        {"at", "2026-12-01T20:00:00.000Z"}});
  }
  return {{"id", "live-" + std::to_string(n)},
          {"token", "kwt_bench"},
          {"status", "ended"},
          {"startedAt", "2026-12-01T20:00:00.000Z"},
          {"endedAt", "2026-12-01T21:00:00.000Z"},
          {"events", 60},
          {"actions", 60},
          {"errors", 0},
          {"activity", std::move(activity)}};
}

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The rank is rounded down: 150 values give index 74 for 0.5 and 141 for 0.95, and 1.0 gives the
// largest. The list must not be empty.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main() {
  runtime::CoreThread core;
  core.start();
  store::MemoryStore store;
  Json session = {{"user", {{"id", "u1"}, {"email", "sara@example.com"}, {"creatorName", "sara"}}},
                  {"expiresAt", 4'000'000'000'000LL}};
  // The session and the locale are stored before the application is created below, so it starts
  // with both in place.
  store.set(store::keys::kSession, session.dump());
  store.set(store::keys::kLocale, "en");
  records::LogStore logs(store, core.scheduler(), [] { return std::string("win-bench"); });
  // A full journal, as on a machine that has run for a while: the notifications read it.
  for (int i = 0; i < 300; ++i) {
    logs.writeLog(i % 10 == 0 ? "warning" : "info", "live-input",
                  "gift event received from viewer" + std::to_string(i) + ".");
  }
  TimingSender sender;
  // Declared here but created and destroyed inside tasks on the core thread, the thread that also
  // runs all its work.
  std::unique_ptr<shell::app::Application> app;

  auto startedAt = Clock::now();
  // The start figure relies on invoke coming back only after the task has run; the code below also
  // uses app at once.
  core.invoke([&] {
    app = std::make_unique<shell::app::Application>(core.scheduler(), store, logs, sender, nullptr,
                                                    "http://127.0.0.1:47800/?overlay=1");
    app->start();
    app->onClientConnected(1);
    return 0;
  });
  std::printf("application start + first hello/view: %.2f ms\n", ms(Clock::now() - startedAt));

  // Intents spaced wider than the push interval, so each one is pushed at once.
  const char* pages[] = {"obs",           "web-dashboard", "leaderboard",
                         "#no-such-page", "overview",      "alerts-likes"};
  std::vector<double> latencies;
  for (int i = 0; i < 150; ++i) {
    std::size_t before;
    {
      std::lock_guard lock(sender.mutex);
      // The count is taken before the intent is posted. Taken later, it could already include the
      // view waited for, and the loop would wait for another.
      before = sender.views.size();
    }
    Json message = {{"type", "intent"}, {"name", "navigate"}, {"args", {{"page", pages[i % 6]}}}};
    auto sentAt = Clock::now();
    // The message is copied into the task, because post returns before the task has run.
    core.scheduler().post([&, message] { app->onClientMessage(1, message); });
    for (;;) {
      // The sleep comes before the lock, so the core thread can get at the list between two looks.
      // The latency uses the time noted by the sender, so this polling step does not lengthen it.
      // The wait ends only with a pushed view.
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      std::lock_guard lock(sender.mutex);
      if (sender.views.size() > before) {
        latencies.push_back(ms(sender.views[before] - sentAt));
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(35));
  }
  for (int page = 0; page < 6; ++page) {
    std::vector<double> own;
    // Latency i belongs to page i % 6, because each intent adds exactly one entry in order. With
    // 150 intents every page gets 25.
    for (std::size_t i = page; i < latencies.size(); i += 6) own.push_back(latencies[i]);
    std::printf("  navigate %-14s p50 %.3f ms\n", pages[page], percentile(own, 0.5));
  }
  std::printf("intent -> pushed view: p50 %.3f ms, p95 %.3f ms, max %.3f ms (%zu intents)\n",
              percentile(latencies, 0.5), percentile(latencies, 0.95), percentile(latencies, 1.0),
              latencies.size());

  // 1000 engine emits spread over one second, then 1000 at once.
  std::size_t before;
  {
    std::lock_guard lock(sender.mutex);
    before = sender.views.size();
  }
  auto burstStart = Clock::now();
  for (int i = 0; i < 1000; ++i) {
    core.scheduler().post([&] { app->engine().engine().emit(); });
    // Each wait aims at a fixed point after the start, so a late wake-up does not add up and the
    // last emit still falls close to one second.
    std::this_thread::sleep_until(burstStart + std::chrono::milliseconds(i + 1));
  }
  // The pause lets a push that is still waiting for its interval arrive before the views are
  // counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::size_t spread;
  {
    std::lock_guard lock(sender.mutex);
    spread = sender.views.size() - before;
    // The mark moves up to the present count, so the second figure holds only the views of the
    // burst.
    before = sender.views.size();
  }
  // All 1,000 emits run inside one task, so no other task of the core thread can come between
  // them.
  core.invoke([&] {
    for (int i = 0; i < 1000; ++i) app->engine().engine().emit();
    return 0;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::size_t burst;
  {
    std::lock_guard lock(sender.mutex);
    burst = sender.views.size() - before;
  }
  std::printf("1000 engine emits over 1 s: %zu view pushes; 1000 at once: %zu push(es)\n", spread,
              burst);

  // One live event from the poller to the overlay on the stream, with full stores (300 logs,
  // 100 archived sessions and one under way): nothing on that path reads a stored list again.
  core.invoke([&] {
    Json sessions = Json::array();
    for (int n = 0; n < 100; ++n) sessions.push_back(archivedSession(n));
    // The application started without this archive, so the list has to be stored first and then
    // reloaded. The live under way is started last, on top of the loaded archive.
    store.set(store::keys::kLiveSessions, sessions.dump());
    app->liveSessions().reload();
    app->liveSessions().startLiveSession("kwt_bench");
    // A threshold of one coin lets a small gift trigger the rule, and the duration of one second
    // fits the pause between events below.
    Json rule = {{"id", "bench-gift"},    {"name", "Gift card"},  {"enabled", true},
                 {"trigger", "minCoins"}, {"minCoins", 1},        {"outputs", {"message"}},
                 {"duration", 1},         {"screen", "screen-1"}, {"messageText", "Thanks {user}"}};
    app->engine().rules().applyActionsConfig(
        Json{{"allEnabled", true}, {"rules", Json::array({rule})}});
    return 0;
  });
  std::vector<double> eventLatencies;
  for (int i = 0; i < 15; ++i) {
    std::size_t overlaysBefore;
    {
      // As with the views, the count is noted before posting, so overlays[overlaysBefore] is the
      // first card after this event.
      std::lock_guard lock(sender.mutex);
      overlaysBefore = sender.overlays.size();
    }
    // A gift as the poller hands it on (a new id each time).
    Json event = engine::demoEvent("gift");
    auto sentAt = Clock::now();
    core.scheduler().post([&, event] { app->service().feedPolledEvent(event); });
    // After three seconds without a card the event is given up and leaves no sample, so the
    // printed number of events can be below 15.
    for (auto deadline = sentAt + std::chrono::seconds(3); Clock::now() < deadline;) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      std::lock_guard lock(sender.mutex);
      if (sender.overlays.size() > overlaysBefore) {
        eventLatencies.push_back(ms(sender.overlays[overlaysBefore] - sentAt));
        break;
      }
    }
    // The card shows for its second; the next event finds the engine idle.
    std::this_thread::sleep_for(std::chrono::milliseconds(1150));
  }
  // With no sample at all, percentile must not be called, as it needs at least one value.
  if (eventLatencies.empty()) {
    std::printf("live event -> overlay published: no overlay came out\n");
  } else {
    std::printf(
        "live event -> overlay published (300 logs, 100 archived lives): p50 %.3f ms, max %.3f "
        "ms (%zu events)\n",
        percentile(eventLatencies, 0.5), percentile(eventLatencies, 1.0), eventLatencies.size());
  }

  // The application is destroyed on the core thread while that thread still runs. This comes
  // before stop, and also before the sender, logs and store it was given go out of scope.
  core.invoke([&] {
    app.reset();
    return 0;
  });
  core.stop();
  return 0;
}
