// Building the overlay studio, alert, goals and effects page view models and the hub's widget
// links panel from a synced document (the budget is 0.5 ms each). Prints figures only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "core/common/text.hpp"
#include "core/i18n/localisation.hpp"
#include "core/shell/app/mirror_kit.hpp"
#include "core/shell/features/overlays/overlay_pages.hpp"

namespace {

using namespace kavro;
using namespace kavro::shell::app;
using Clock = std::chrono::steady_clock;

// A synced document with every record set, a long service catalogue and long lists, so every
// row of every page is built from synced data.
Json syncedDocument() {
  Json catalog = Json::array();
  // Sixty entries match the "links panel, 60" measurement in main. Odd and even entries fall into
  // different groups, and each path already carries a query with a token: entry 3 is
  // "/widget/w3?size=10&token=old" in the rankings group.
  for (int i = 0; i < 60; ++i) {
    catalog.push_back({{"key", "widget-" + std::to_string(i)},
                       {"group", i % 2 == 0 ? "studio" : "rankings"},
                       {"path", "/widget/w" + std::to_string(i) + "?size=10&token=old"},
                       {"label", "Widget " + std::to_string(i)}});
  }
  Json alerts = Json::array();
  // The kinds repeat every three entries and enabled alternates, so both states occur within each
  // kind. Of the 200 alerts 67 are gifts (0, 3, ... 198), and 34 of those are enabled (the
  // multiples of 6). The glow runs from 50 to 89.
  for (int i = 0; i < 200; ++i) {
    alerts.push_back({{"kind", i % 3 == 0   ? "gift"
                               : i % 3 == 1 ? "like"
                                            : "follow"},
                      {"enabled", i % 2 == 0},
                      {"glow", 50 + i % 40},
                      {"source", "web"}});
  }
  Json rows = Json::array();
  for (const char* id : {"heartMe", "follow", "likes", "diamonds"}) {
    rows.push_back({{"id", id}, {"current", 321}, {"target", 900}});
  }
  Json effects = Json::array();
  for (const char* name : {"confetti", "snow", "fire", "stars", "smoke", "air horn"}) {
    effects.push_back({{"name", name}, {"intensity", 75}, {"enabled", true}});
  }
  return {{"access", {{"widgetCatalog", catalog}}},
          {"alerts", alerts},
          {"goals", {{"source", "web"}, {"rows", rows}}},
          {"effects", {{"source", "web"}, {"effects", effects}}}};
}

// The CPU time of this thread: on a shared machine the wall clock also counts other programs.
double threadCpuMicros() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  // Seconds and nanoseconds are both brought to microseconds: 2 s and 500 ns give 2000000.5.
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Runs the build kRuns times, keeps one CPU and one wall figure for each run, and sorts them to
// read the percentiles by index.
void measure(const char* name, const std::function<Json()>& build) {
  constexpr int kRuns = 2000;
  std::vector<double> wall;
  std::vector<double> cpu;
  // Room is reserved up front because cpu.push_back runs inside the wall interval, where a
  // reallocation would count as build time.
  wall.reserve(kRuns);
  cpu.reserve(kRuns);
  std::size_t bytes = 0;
  for (int i = 0; i < kRuns; ++i) {
    auto start = Clock::now();
    double cpuStart = threadCpuMicros();
    // The view lives to the end of the loop body, so freeing it falls after both clocks have been
    // read and is not measured.
    Json view = build();
    cpu.push_back(threadCpuMicros() - cpuStart);
    wall.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    // Serialising happens once, after the first run's clocks are read, so it gives the size
    // without entering a figure.
    if (i == 0) bytes = view.dump().size();
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  // With 2000 sorted samples the median is index 1000 and p99 is index 1980, which leaves 19
  // slower runs above it.
  std::printf("%-20s cpu median %6.1f us p99 %6.1f us | wall median %6.1f us (%zu bytes)\n", name,
              cpu[kRuns / 2], cpu[kRuns * 99 / 100], wall[kRuns / 2], bytes);
}

}  // namespace

int main() {
  i18n::Translator t(i18n::Locale::kAr);
  Json doc = syncedDocument();
  mirror::WidgetAccess access{"https://kavro.example", "kwt_0123456789abcdef0123", ""};
  // The masked form is filled in before the page inputs are built from access, so the two agree.
  access.masked = common::maskToken(access.token);
  overlays::PageInputs in{t, &doc, access, "http://127.0.0.1:47800/?overlay=1"};

  std::printf("page view models, Arabic, synced document (budget 500 us each)\n");
  measure("overlays", [&] { return overlays::overlaysPage(in); });
  measure("alerts-gifts", [&] { return overlays::alertsPage(in, "alerts-gifts", "gift"); });
  measure("goals", [&] { return overlays::goalsPage(in); });
  measure("effects", [&] { return overlays::effectsPage(in, "burst"); });
  measure("links panel, 60",
          [&] { return mirror::widgetLinksPanel(t, &doc, access, in.localOverlayUrl); });
  // A null document gives the panel no synced catalogue to work from, unlike the measurement
  // above.
  measure("links panel, 17",
          [&] { return mirror::widgetLinksPanel(t, nullptr, access, in.localOverlayUrl); });
  return 0;
}
