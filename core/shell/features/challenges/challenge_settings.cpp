/*
 * Turns the synced challenge record into a complete settings object, then derives widget links,
 * preview texts and the page JSON from it. settingsOver comes first: the later functions index
 * sections such as settings["gift"] directly, so they rely on the keys that the defaults
 * guarantee. widgetPath feeds widgetUrl, and challengesPage calls both link variants and
 * previewText for each key in kWidgets. The only lasting state is the immutable defaults object;
 * everything else is computed from the arguments on each call.
 */
#include "core/shell/features/challenges/challenge_settings.hpp"

#include <array>

#include "core/common/value.hpp"
#include "core/service/http.hpp"
#include "core/shell/app/pages.hpp"
#include "core/shell/app/view_kit.hpp"
#include "core/shell/app/widget_links.hpp"

namespace kavro::shell::app::challenges {
namespace {

// These names serve as keys inside the "subathon" section. settingsOver merges exactly these rules
// and subathonRuleCount counts exactly these, so a new rule needs an entry here as well as in
// makeDefaults.
constexpr std::string_view kRules[] = {"follow", "gift", "likes", "diamond"};

// Each rule starts enabled, which is why the untouched defaults count as four active subathon
// rules.
Json rule(std::string_view mode, double seconds) {
  return Json{{"enabled", true}, {"mode", mode}, {"seconds", seconds}};
}

// The coin value is fixed at 1 for default team gifts; only the points differ, for example 10 for
// "Rose" and 15 for "Heart Me".
Json teamGift(std::string_view name, std::string_view icon, double points) {
  return Json{{"name", name}, {"coins", 1}, {"icon", icon}, {"points", points}};
}

// Builds the full shape that the rest of the code depends on: every section and field read later
// without a presence check has to exist here. "source" stays "default" unless the synced record
// replaces it.
Json makeDefaults() {
  Json likes = rule("add", 10);
  // Only the likes rule carries an "every" field, so it is added to the common rule shape before
  // the object is moved into place.
  likes["every"] = 100;
  return Json{
      {"gift", Json{{"title", "Gift Challenge"},
                    {"teamAName", "Team 1"},
                    {"teamBName", "Team 2"},
                    {"teamAGift", Json{{"name", "Rose"}, {"coins", 1}, {"icon", "rose"}}},
                    {"teamBGift", Json{{"name", "TikTok"}, {"coins", 1}, {"icon", "music"}}},
                    {"durationSeconds", 60}}},
      {"coins", Json{{"title", "Coins Challenge"}, {"durationSeconds", 60}, {"rows", 5}}},
      {"subathon", Json{{"title", "Subathon"},
                        {"stepMinutes", 1},
                        {"startDurationMinutes", 60},
                        {"follow", rule("add", 30)},
                        {"gift", rule("add", 10)},
                        {"likes", std::move(likes)},
                        {"diamond", rule("add", 1)}}},
      {"teams", Json{{"title", "Team Scores"},
                     {"teamAName", "Team 1"},
                     {"teamBName", "Team 2"},
                     {"stepPoints", 10},
                     {"teamAGifts", Json::array({teamGift("Rose", "rose", 10),
                                                 teamGift("Heart Me", "heart", 15)})},
                     {"teamBGifts", Json::array({teamGift("TikTok", "music", 12),
                                                 teamGift("A Shard of Hope", "gem", 5)})}}},
      {"source", "default"}};
}

// A missing field reads as 0, so a counter still shows a figure instead of failing.
std::string number(const Json& section, std::string_view key) {
  return common::numberToText(common::numberField(section, key, 0));
}

std::string text(const Json& section, std::string_view key) {
  return common::textField(section, key);
}

// The gift is a nested object, so a missing one gives an empty name rather than a lookup through
// null.
std::string giftName(const Json& section, std::string_view key) {
  const Json* gift = common::field(section, key);
  return gift ? common::textField(*gift, "name") : std::string();
}

// Follows giftName's handling of a missing gift, but yields the text for 0 so that the parentheses
// around the coin value on the card are never empty.
std::string giftCoins(const Json& section, std::string_view key) {
  const Json* gift = common::field(section, key);
  return common::numberToText(gift ? common::numberField(*gift, "coins", 0) : 0);
}

// Anything other than an array counts as 0, so malformed list data cannot inflate the gift totals
// by its number of object keys.
std::size_t listSize(const Json& section, std::string_view key) {
  const Json* list = common::field(section, key);
  return list && list->is_array() ? list->size() : 0;
}

}  // namespace

// Built once on first use; C++ makes the initialisation of a function-local static thread-safe.
// The returned reference stays valid for the rest of the program, and callers copy from it rather
// than change it.
const Json& defaults() {
  static const Json kDefaults = makeDefaults();
  return kDefaults;
}

// Merges in layers: the top level first, then each section, then each subathon rule, then the team
// gift lists. The later steps overwrite what the earlier ones wrote, so their order matters.
Json settingsOver(const Json* synced) {
  const Json& base = defaults();
  Json out = mirror::recordOver(base, synced);
  // Without a synced object there are no sections to descend into, and the sections of the base
  // record are already complete.
  if (!synced || !synced->is_object()) return out;
  // Each section is rebuilt from its own defaults, so a synced section holding just a title still
  // keeps its other fields. "source" is not a section and comes from the first pass alone.
  for (std::string_view section : {"gift", "coins", "teams", "subathon"}) {
    out[section] = mirror::recordOver(base[section], common::field(*synced, section));
  }
  // Rules are one level deeper than the other fields. Merging each one separately means a synced
  // follow rule with only "seconds": 45 keeps its default mode "add" and its enabled flag.
  if (const Json* subathon = common::field(*synced, "subathon");
      subathon && subathon->is_object()) {
    for (std::string_view name : kRules) {
      out["subathon"][name] =
          mirror::recordOver(base["subathon"][name], common::field(*subathon, name));
    }
  }
  // Lists are replaced whole and never merged item by item. This runs after the section loop
  // because that loop has just assigned "teams" and would otherwise overwrite the choice made
  // here.
  const Json* teams = common::field(*synced, "teams");
  for (std::string_view list : {"teamAGifts", "teamBGifts"}) {
    const Json* given = teams ? common::field(*teams, list) : nullptr;
    // An empty array counts as not given, so a team that synced no gifts gets its two default
    // gifts back.
    bool usable = given && given->is_array() && !given->empty();
    out["teams"][list] = usable ? *given : base["teams"][list];
  }
  return out;
}

// Goes by kRules and not by the members of the section, so scalar fields such as "stepMinutes" are
// never mistaken for rules. The count ranges from 0 to 4.
int subathonRuleCount(const Json& settings) {
  int count = 0;
  for (std::string_view name : kRules) {
    const Json* rule = common::field(settings["subathon"], name);
    if (rule && common::fieldSet(*rule, "enabled")) ++count;
  }
  return count;
}

// The path does not always follow from the key: "coins" leads to "supporters-challenge". Keep this
// mapping explicit instead of building paths from keys.
std::string_view widgetPath(std::string_view key) {
  if (key == "coins") return "supporters-challenge";
  if (key == "gift") return "gift-challenge";
  if (key == "teams") return "team-scores";
  if (key == "subathon") return "subathon";
  return {};
}

// For "gift" with the alternate flag, the path becomes "/widget/gift-challenge-copy3?token=..."
// before widgetPageUrl joins it to the origin. The token is query-encoded so that characters such
// as "&" cannot end the parameter early.
std::string widgetUrl(const mirror::WidgetAccess& access, std::string_view key, bool alternate) {
  std::string_view path = widgetPath(key);
  if (access.token.empty() || path.empty()) return {};
  return widgetPageUrl(access.origin, "/widget/" + std::string(path) + (alternate ? "-copy3" : "") +
                                          "?token=" + service::encodeQueryValue(access.token));
}

// The key becomes part of a dictionary key, so "teams" looks up "challenges.teams". It is separate
// from widgetLabel so that a caller can pass the key on and leave the translation for later.
std::string widgetLabelKey(std::string_view key) {
  return "challenges." + std::string(key);
}

std::string widgetLabel(const i18n::Translator& t, std::string_view key) {
  return t.translate(widgetLabelKey(key));
}

// With the default settings the texts are "5 rows - 60s" for coins, "Team 1: Rose vs Team 2:
// TikTok" for gift, "Team 1 vs Team 2 - step 10" for teams and "60m start - 4 rules" for subathon.
std::string previewText(const Json& settings, std::string_view key) {
  if (key == "coins") {
    const Json& coins = settings["coins"];
    return number(coins, "rows") + " rows - " + number(coins, "durationSeconds") + "s";
  }
  if (key == "gift") {
    const Json& gift = settings["gift"];
    return text(gift, "teamAName") + ": " + giftName(gift, "teamAGift") + " vs " +
           text(gift, "teamBName") + ": " + giftName(gift, "teamBGift");
  }
  if (key == "teams") {
    const Json& teams = settings["teams"];
    return text(teams, "teamAName") + " vs " + text(teams, "teamBName") + " - step " +
           number(teams, "stepPoints");
  }
  // Subathon is the fall-through case, so any key not handled above also ends up here.
  const Json& subathon = settings["subathon"];
  return number(subathon, "startDurationMinutes") + "m start - " +
         std::to_string(subathonRuleCount(settings)) + " rules";
}

// Expects settings from settingsOver, since the four sections are bound by reference without
// checking that they exist. Only `live` depends on the selection; a card is built for every
// widget.
Json challengesPage(const i18n::Translator& t, const mirror::WidgetAccess& access,
                    const Json& settings, std::string_view selected) {
  const Json& gift = settings["gift"];
  const Json& coins = settings["coins"];
  const Json& teams = settings["teams"];
  const Json& subathon = settings["subathon"];
  const std::string rules = std::to_string(subathonRuleCount(settings));
  // Both teams are added together, giving 2 + 2 = 4 with the defaults. The page counter and the
  // teams card share this figure and therefore always agree.
  const std::size_t teamGifts = listSize(teams, "teamAGifts") + listSize(teams, "teamBGifts");
  std::string webUrl = serviceUrl(access.origin, "/dashboard/challenges");

  Json head = {
      {"title", t.translate("sidebar.challenges")},
      {"subtitle", t.translate("challenges.subtitle")},
      {"actions",
       Json::array({mirror::openWebAction("web", t.translate("challenges.open"), webUrl)})}};
  // The widget count is the literal "4", matching the four keys in kWidgets, so the two have to
  // change together. The duration shown at page level is the gift challenge's, not a total over
  // the widgets.
  Json counters =
      Json::array({mirror::counter("widgets", t.translate("challenges.widgets"), "4"),
                   mirror::sourceCounter(t, "source", t.translate("challenges.source"),
                                         common::textField(settings, "source")),
                   mirror::counter("duration", t.translate("challenges.duration"),
                                   number(gift, "durationSeconds") + "s"),
                   mirror::counter("rows", t.translate("challenges.rows"), number(coins, "rows")),
                   mirror::counter("rules", t.translate("challenges.rules"), rules),
                   mirror::counter("teamGifts", t.translate("challenges.teamGifts"),
                                   std::to_string(teamGifts))});

  // Picks the figures that matter for one widget. Capturing by reference is fine because the
  // lambda is called only inside this function, while the sections and texts above are alive.
  auto cardCounters = [&](std::string_view key) {
    if (key == "coins") {
      return Json::array(
          {mirror::counter("duration", t.translate("challenges.duration"),
                           number(coins, "durationSeconds") + "s"),
           mirror::counter("rows", t.translate("challenges.rows"), number(coins, "rows"))});
    }
    if (key == "gift") {
      return Json::array(
          {mirror::counter("duration", t.translate("challenges.duration"),
                           number(gift, "durationSeconds") + "s"),
           mirror::counter("teamA", text(gift, "teamAName"),
                           giftName(gift, "teamAGift") + " (" + giftCoins(gift, "teamAGift") + ")"),
           mirror::counter(
               "teamB", text(gift, "teamBName"),
               giftName(gift, "teamBGift") + " (" + giftCoins(gift, "teamBGift") + ")")});
    }
    if (key == "teams") {
      return Json::array({mirror::counter("teamA", text(teams, "teamAName"),
                                          std::to_string(listSize(teams, "teamAGifts")) + " gifts"),
                          mirror::counter("teamB", text(teams, "teamBName"),
                                          std::to_string(listSize(teams, "teamBGifts")) + " gifts"),
                          mirror::counter("teamGifts", t.translate("challenges.teamGifts"),
                                          std::to_string(teamGifts))});
    }
    // As in previewText, the last branch is subathon and needs no test. Its durations are in
    // minutes and end in "m", whereas the coins and gift cards end in "s".
    return Json::array({mirror::counter("duration", t.translate("challenges.duration"),
                                        number(subathon, "startDurationMinutes") + "m"),
                        mirror::counter("rules", t.translate("challenges.rules"), rules),
                        mirror::counter("step", "Step", number(subathon, "stepMinutes") + "m")});
  };

  Json cards = Json::array();
  // Stays null when `selected` equals none of the keys in kWidgets.
  Json live;
  for (std::string_view key : kWidgets) {
    std::string url = widgetUrl(access, key, false);
    std::string alternate = widgetUrl(access, key, true);
    Json previewIntent = intentJson("challenges.preview", Json{{"key", key}});
    Json copyIntent = intentJson("challenges.copy", Json{{"key", key}});
    // The live block is made inside the loop so that it reuses the link and intents of the
    // matching card. Both intents are passed by copy here because copyIntent is needed again for
    // the card's own actions.
    if (key == selected) {
      live = mirror::previewBlock(
          t, t.translate("challenges.livePreview"), t.translate("challenges.livePreviewHelp"),
          Json::array({actionJson("preview", t.translate("challenges.preview"), "play", true,
                                  previewIntent),
                       mirror::copyAction(t.translate("challenges.copyLink"), url, copyIntent),
                       mirror::openWidgetAction(t, url)}),
          url);
      live["label"] = widgetLabel(t, key);
    }
    // "select" carries the preview label but sends challenges.select, which switches the live
    // block; the live block's own button sends challenges.preview. The alternate action is enabled
    // only when its link exists, which requires a widget token.
    Json actions = Json::array(
        {actionJson("select", t.translate("challenges.preview"), "monitor", true,
                    intentJson("challenges.select", Json{{"key", key}})),
         mirror::copyAction(t.translate("challenges.copyLink"), url, copyIntent),
         actionJson("alt", t.translate("challenges.altLink"), "copy", !alternate.empty(),
                    intentJson("challenges.copy", Json{{"key", key}, {"alternate", true}}))});
    cards.push_back(Json{{"id", key},
                         {"label", widgetLabel(t, key)},
                         {"key", key},
                         {"detail", text(settings[std::string(key)], "title")},
                         {"previewText", previewText(settings, key)},
                         {"counters", cardCounters(key)},
                         {"selected", key == selected},
                         {"link", mirror::linkText(t, url)},
                         {"actions", std::move(actions)}});
  }

  return Json{{"id", "challenges"},
              {"kind", "challenges"},
              {"title", t.translate("challenges.title")},
              {"head", std::move(head)},
              {"counters", std::move(counters)},
              {"live", std::move(live)},
              {"cards", std::move(cards)}};
}

}  // namespace kavro::shell::app::challenges
