/*
 * Builds the JSON card that shows how far the user has come with three setup steps.
 * quickStartCard() turns the inputs into one yes or no per step, passes each to step() for the
 * label, text and link, and then adds up the same flags for the progress line. Nothing is stored
 * here, so the card is as fresh as the inputs and translator handed in.
 */
#include "core/shell/features/web_dashboard/quick_start.hpp"

#include <string>
#include <utility>

#include "core/i18n/formats.hpp"
#include "core/shell/app/pages.hpp"
#include "core/shell/app/view_kit.hpp"

namespace kavro::shell::app {
namespace {

Json step(std::string_view id, std::string label, std::string description, bool done,
          std::string_view origin, std::string_view path, const i18n::Translator& t) {
  // One url feeds both href and the intent, so the plain link and the click action cannot point to
  // different places.
  std::string url = serviceUrl(origin, path);
  Json out = Json::object();
  out["id"] = id;
  out["label"] = std::move(label);
  out["description"] = std::move(description);
  out["done"] = done;
  // The badge key is present in both cases; an unfinished step carries an empty string, not null.
  out["badge"] = done ? t.translate("dashboard.ready") : std::string();
  out["href"] = url;
  out["intent"] = openExternalIntent(url);
  return out;
}

}  // namespace

Json quickStartCard(const QuickStartInputs& in, std::string_view origin,
                    const i18n::Translator& t) {
  bool widgets = in.activeOverlays > 0;
  bool rules = in.ruleCount > 0;
  Json steps = Json::array();
  steps.push_back(
      step("tiktok", t.translate("dashboard.quickTikTok"),
           t.translate(in.isLive ? "dashboard.quickTikTokReady" : "dashboard.quickTikTokTodo"),
           in.isLive, origin, "/dashboard/live-connect", t));
  steps.push_back(step("widgets", t.translate("dashboard.quickWidgets"),
                       widgets ? t.translate("dashboard.quickWidgetsReady",
                                             {{"count", i18n::countValue(in.activeOverlays)}})
                               : t.translate("dashboard.quickWidgetsTodo"),
                       widgets, origin, "/dashboard/overlays", t));
  // ruleCount is a size_t and is cast to double to match activeOverlays, so both counts go through
  // countValue() in the same form.
  steps.push_back(
      step("actions", t.translate("dashboard.quickActions"),
           rules ? t.translate("dashboard.quickActionsReady",
                               {{"count", i18n::countValue(static_cast<double>(in.ruleCount))}})
                 : t.translate("dashboard.quickActionsTodo"),
           rules, origin, "/dashboard/actions", t));
  // Being live with 4 rules and no active overlays gives 1 + 0 + 1 = 2, shown with a total of 3.
  // That total is written by hand below, so a new step needs its push_back, its term here and the
  // new total.
  int done = (in.isLive ? 1 : 0) + (widgets ? 1 : 0) + (rules ? 1 : 0);
  Json out = Json::object();
  out["title"] = t.translate("dashboard.quickTitle");
  out["help"] = t.translate("dashboard.quickHelp");
  out["readyCount"] = t.translate("dashboard.quickReady", {{"done", i18n::formatGrouped(t, done)},
                                                           {"total", i18n::formatGrouped(t, 3)}});
  out["steps"] = std::move(steps);
  return out;
}

}  // namespace kavro::shell::app
