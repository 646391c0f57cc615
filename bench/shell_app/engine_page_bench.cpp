// The engine page, core side: saving one edited rule of a large rule set (normalise, store, engine
// preparation, view), listing 1,000 rules with a search text, and the heavy spam test. Prints
// figures only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/engine/rules_controller.hpp"
#include "core/i18n/localisation.hpp"
#include "core/records/log_store.hpp"
#include "core/runtime/manual_scheduler.hpp"
#include "core/server/control.hpp"
#include "core/shell/app/application.hpp"
#include "core/shell/app/local_engine.hpp"
#include "core/shell/features/engine/engine_feature.hpp"
#include "core/shell/features/engine/rule_draft.hpp"
#include "core/store/keys.hpp"
#include "core/store/store.hpp"

namespace {

using namespace kavro;
using Clock = std::chrono::steady_clock;

// It drops messages, so the figures hold the core's work and no delivery cost.
class NullSender final : public server::ControlSender {
 public:
  void send(server::ClientId, const Json&) override {}
  void broadcast(const Json&) override {}
  void publishOverlay(const Json&) override {}
};

// The end is read when this is called, so the caller has to call it right after the work it times.
double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
  double median = 0;
  double worst = 0;
};

// The samples come by value, so sorting leaves the caller's order alone. There must be at least
// one sample, since back() on an empty vector is undefined. With an even count the median is the
// upper of the two middle values: 40 samples give index 20.
Figures figuresOf(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples.back()};
}

// A rule as the service sends them, with every field the editor knows.
Json serviceRule(int n) {
  // The remainders mix the rules in a repeatable way. Rule 35 starts from draft 3 (1 + 35 % 3),
  // gets specificComment as it is odd, and has both the gift name and the countries, as 35 divides
  // by 5 and by 7.
  Json rule = shell::app::rules::newRuleDraft(1 + n % 3);
  rule["id"] = "svc-rule-" + std::to_string(n);
  rule["name"] = "Service rule " + std::to_string(n);
  rule["trigger"] = n % 2 == 0 ? "minCoins" : "specificComment";
  rule["giftName"] = n % 5 == 0 ? "Rose" : "";
  rule["commentText"] = ".cmd" + std::to_string(n);
  rule["countries"] = n % 7 == 0 ? "AE, SA" : "";
  return rule;
}

// The ids run from svc-rule-0 to svc-rule-(count - 1), and saveFigures builds its ids on that.
Json ruleSet(int count) {
  Json rules = Json::array();
  for (int i = 0; i < count; ++i) rules.push_back(serviceRule(i));
  return Json{{"allEnabled", true}, {"rules", std::move(rules)}};
}

// Saves one edited rule of a 500-rule set forty times and prints the figures.
void saveFigures(const char* label, shell::app::Application& app,
                 shell::app::EngineFeature& feature, engine::ActionRulesController& controller,
                 runtime::ManualScheduler& scheduler) {
  // The set goes in once, before the clock starts. The loop below edits rules 250 to 289, so the
  // set must hold at least 290.
  controller.applyActionsConfig(ruleSet(500));
  std::vector<double> saves;
  std::vector<double> views;
  std::vector<double> writes;
  for (int i = 0; i < 40; ++i) {
    // Each round opens another rule from the middle of the set and gives it a new name, so no save
    // finds its rule unchanged. Opening and typing stay outside the measured time.
    feature.edit("svc-rule-" + std::to_string(250 + i));
    feature.draft()["name"] = "Edited " + std::to_string(i);
    // Two clocks overlap here: started covers the save and the view, saved covers the view alone.
    // Both are read before the store write is let run, so that write counts in neither.
    const auto started = Clock::now();
    feature.save();
    const auto saved = Clock::now();
    // The view is built by hand and kept in a variable, so it is freed at the end of the round,
    // after the times are taken.
    Json view = app.buildView();
    saves.push_back(msSince(started));
    views.push_back(msSince(saved));
    // The store write that follows the edit, right after the task.
    const auto written = Clock::now();
    // Moving the manual clock by zero runs what is due now without letting time pass.
    scheduler.advance(0);
    writes.push_back(msSince(written));
  }
  // The three medians are taken separately and may come from different rounds, so subtracting one
  // from another gives only a rough share.
  Figures save = figuresOf(saves);
  Figures viewOnly = figuresOf(views);
  Figures write = figuresOf(writes);
  std::printf(
      "%s: save of one rule in a 500-rule set (normalise, engine, view): median %.2f ms, "
      "worst %.2f ms (target <= 5 ms)\n",
      label, save.median, save.worst);
  std::printf(
      "  of which the view: median %.2f ms; the store write right after: median %.2f ms, "
      "worst %.2f ms\n",
      viewOnly.median, write.median, write.worst);
}

}  // namespace

int main() {
  // The process id in the name keeps two runs at the same time out of each other's database.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kavro-engine-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    // The inner block makes the application, the log store and the database go away, in reverse
    // order of their declaration, before the directory is removed at the end.
    auto store = store::SqliteStore::open(dir / "store.db");
    // The locale is stored before the application starts, so both halves of the benchmark run with
    // the same language.
    store->set(store::keys::kLocale, "en");
    runtime::ManualScheduler scheduler;
    records::LogStore logs(*store, scheduler, [] { return std::string("win-bench"); });
    NullSender sender;
    shell::app::Application app(scheduler, *store, logs, sender, nullptr,
                                "http://127.0.0.1:47800/?overlay=1");
    app.start();
    app.onClientConnected(1);
    app.navigate("local-engine");
    // These references point into the application and are valid only until the block ends.
    auto& feature = *app.feature<shell::app::EngineFeature>();
    auto& controller = app.engine().rules();

    // 1. One edited rule saved in a 500-rule set, with the store on disk.
    saveFigures("SQLite store", app, feature, controller, scheduler);

    // 2. Listing 1,000 rules with a search text that few rules contain (the whole set is read).
    Json thousand = ruleSet(1000);
    // The loop takes the rules by reference, so the screen is written into the set itself and not
    // into copies.
    for (Json& rule : thousand["rules"]) rule["screen"] = "screen-1";
    const i18n::Translator translator(i18n::Locale::kEn);
    std::vector<shell::app::rules::IndexedRule> indexed;
    // Indexing is timed once and apart, so the list figure below leaves it out.
    const auto indexStarted = Clock::now();
    for (const Json& rule : thousand["rules"])
      indexed.push_back(shell::app::rules::indexRule(rule));
    const double indexMs = msSince(indexStarted);
    std::vector<const shell::app::rules::IndexedRule*> pointers;
    // The addresses are taken only when the vector is complete. A push_back during this loop could
    // move the elements and leave the pointers dangling.
    for (const auto& rule : indexed) pointers.push_back(&rule);
    std::vector<double> lists;
    for (int i = 0; i < 200; ++i) {
      const auto started = Clock::now();
      // The text cmd99 occurs in 11 of the 1,000 command texts: number 99 and numbers 990 to 999.
      auto listing = shell::app::rules::listIndexedRules(pointers, 1, {"cmd99", "all", "all"});
      // The tag count gives the tag work a visible result, and the check after the timing uses it
      // to report a search that found nothing.
      std::size_t tags = 0;
      for (const Json* rule : listing.shown)
        tags += shell::app::rules::ruleTags(*rule, translator).size();
      lists.push_back(msSince(started));
      if (listing.shown.empty() || tags == 0) std::printf("unexpected empty listing\n");
    }
    Figures list = figuresOf(lists);
    std::printf(
        "filter and tags of 1,000 rules with a search text: median %.3f ms, worst %.3f ms "
        "(target <= 1 ms)\n",
        list.median, list.worst);
    std::printf("  reading the 1,000 rules for the list once per rule-set change: %.2f ms\n",
                indexMs);

    // 3. Heavy spam through the page's operation with the demo rules.
    controller.loadDemoRules();
    std::vector<double> spams;
    for (int i = 0; i < 20; ++i) {
      // The queue is emptied before the clock starts, so each round begins without the events of
      // the one before.
      feature.clearQueue();
      const auto started = Clock::now();
      feature.heavySpam();
      spams.push_back(msSince(started));
    }
    Figures spam = figuresOf(spams);
    std::printf(
        "heavy spam test, 1000 events with the demo rules: median %.2f ms, worst %.2f ms (target "
        "<= 3 ms)\n",
        spam.median, spam.worst);
    app.stop();
  }
  {
    // The same save with the store in memory: the core's own work without the disk.
    store::MemoryStore store;
    // The variable named store does not get in the way of store::keys, because a name before :: is
    // looked up only among namespaces, types and templates.
    store.set(store::keys::kLocale, "en");
    runtime::ManualScheduler scheduler;
    records::LogStore logs(store, scheduler, [] { return std::string("win-bench"); });
    NullSender sender;
    shell::app::Application app(scheduler, store, logs, sender, nullptr,
                                "http://127.0.0.1:47800/?overlay=1");
    app.start();
    app.onClientConnected(1);
    app.navigate("local-engine");
    saveFigures("store in memory", app, *app.feature<shell::app::EngineFeature>(),
                app.engine().rules(), scheduler);
    app.stop();
  }
  // By now the first block has ended and its store is destroyed, so the database is no longer in
  // use when its directory goes.
  std::filesystem::remove_all(dir);
  return 0;
}
